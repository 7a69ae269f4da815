#pragma once

#include <QString>
#include <QStringList>
#include <QList>
#include <QVariant>

#include <initializer_list>
#include <optional>
#include <utility>

// The application's settings store (an INI file per user). Every read goes to
// the store; no defaults are registered.
class UserDefaults {
public:
    static bool contains(const QString& key);
    // The stored value as text (a stored number reads as its text), or nothing.
    static std::optional<QString> string(const QString& key);
    // A comma-separated text as its parts (the store reads "a,b" as a list),
    // each trimmed, empty ones left out; empty when absent.
    static QStringList list(const QString& key);
    // Absent reads as false.
    static bool boolean(const QString& key);
    // Absent reads as 0.
    static qint64 integer(const QString& key);
    static double doubleValue(const QString& key);

    static void set(const QString& key, const QVariant& value);
    static void remove(const QString& key);
    // Several keys in one write of the store.
    using Values = QList<std::pair<QString, QVariant>>;
    static void set(std::initializer_list<std::pair<QString, QVariant>> values);
    static void set(const Values& values);
    static void remove(const QStringList& keys);

    static QString filePath();
};

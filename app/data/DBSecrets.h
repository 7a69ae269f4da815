#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

// Passwords of database rows, kept in the secret store instead of the file.
// Each is filed under the application's secret service with an account text
// naming the column and the row's key (server first).
class DBSecrets {
public:
    static QString account(const char* column, const QStringList& rowKey);
    // The accounts of the two tables that keep passwords, by row key.
    static QString userPassword(const QString& service, const QString& qpNum);
    static QString loginRecordPassword(const QString& service, const QString& phone, const QString& email);
    static std::optional<QString> read(const QString& account);
    // Writes a non-empty secret; an empty one removes what was kept.
    static bool keep(const QString& account, const QString& secret);
    static void remove(const QString& account);
    // Runs `fn` on the main thread once the secret store knows whether the
    // keyring holds the secrets (at once when it does): work that reads a
    // saved password waits for it instead of taking the file's answer
    // alone. Dropped when `context` is gone first.
    static void whenReady(QObject* context, std::function<void()> fn);
};

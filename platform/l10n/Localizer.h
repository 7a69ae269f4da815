#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <mutex>

namespace l10n {

// Key-based lookup of interface texts. Tables are JSON objects (key → text)
// in the resources under ":/l10n/<language>/"; every library may add its own
// file there. A key without a text in the current language is its own text.
class Localizer : public QObject {
    Q_OBJECT
public:
    static Localizer& shared();

    // Posted on the default notification centre after every language change.
    static QString languageChangeNotificationName();

    QString language() const;
    // Emits languageChanged and posts the notification when the language really changes.
    void setLanguage(const QString& language);

    QString text(const QString& key) const;

    // Adds texts to a language's table (loaded first from the resources).
    void addTexts(const QString& language, const QHash<QString, QString>& texts);

signals:
    void languageChanged(const QString& language);

private:
    Localizer();
    const QHash<QString, QString>& tableLocked(const QString& language) const;

    mutable std::mutex mutex_;
    QString language_;
    mutable QHash<QString, QHash<QString, QString>> tables_;
};

// The text of `key` in the current language.
QString text(const QString& key);

} // namespace l10n

#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

namespace l10n {

// Key-based lookup of interface texts. Tables are JSON objects (key → text)
// in the resources under ":/l10n/<language>/"; every library may add its own
// file there. A key without a text in the current language is its own text.
// The chosen language is kept in the settings store and restored at creation.
class Localizer : public QObject {
    Q_OBJECT
public:
    // The settings key of the chosen language.
    static constexpr const char* languageSettingKey = "K_CURRENT_LANGUAGE_KEY";

    static Localizer& shared();

    // A localiser with the saved language ("en" when none is saved). The
    // application uses shared(); this one serves as a later start would.
    Localizer();

    // Posted on the default notification centre after every language change.
    static QString languageChangeNotificationName();

    // The languages that have tables in the resources, sorted ("Base" left out).
    static QStringList availableLanguages();

    QString language() const;
    // Saves the language; emits languageChanged and posts the notification
    // when it really changes. An empty language is ignored.
    void setLanguage(const QString& language);

    QString text(const QString& key) const;
    // The text of `key` in `language`, whatever the current language is.
    QString text(const QString& key, const QString& language) const;
    // Whether `language`'s table has a text for `key`.
    bool hasText(const QString& key, const QString& language) const;

    // Adds texts to a language's table (loaded first from the resources).
    void addTexts(const QString& language, const QHash<QString, QString>& texts);

signals:
    void languageChanged(const QString& language);

private:
    const QHash<QString, QString>& tableLocked(const QString& language) const;

    mutable std::mutex mutex_;
    QString language_;
    mutable QHash<QString, QHash<QString, QString>> tables_;
};

// The text of `key` in the current language.
QString text(const QString& key);

} // namespace l10n

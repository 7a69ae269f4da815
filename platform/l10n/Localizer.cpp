/*
 * Looks up interface texts by key in one table per language, filled from the JSON resources the
 * first time a language is asked for and then kept in tables_. The current language comes from the
 * settings store at construction, and setLanguage() saves a new one before switching and telling
 * listeners. Lookups, additions and the switch itself take mutex_, which guards both language_ and
 * tables_.
 */
#include "l10n/Localizer.h"

#include "runtime/NotificationCenter.h"
#include "runtime/SettingsStore.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace l10n {

namespace {
constexpr auto kDefaultLanguage = "en";

// Files are read in name order, so a key found in two files takes its text from the later one. A
// missing folder or malformed JSON adds nothing, and values that are not strings are skipped.
QHash<QString, QString> loadResourceTable(const QString& language)
{
    QHash<QString, QString> table;
    QDir dir(QStringLiteral(":/l10n/") + language);
    const auto files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const auto& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const auto doc = QJsonDocument::fromJson(f.readAll());
        const auto obj = doc.object();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            if (it.value().isString())
                table.insert(it.key(), it.value().toString());
    }
    return table;
}

QString savedLanguage()
{
    return rt::openSettingsStore().value(QLatin1String(Localizer::languageSettingKey)).toString();
}

void saveLanguage(const QString& language)
{
    auto store = rt::openSettingsStore();
    // Each write waits for the disk twice.
    if (store.value(QLatin1String(Localizer::languageSettingKey)).toString() == language)
        return;
    store.setValue(QLatin1String(Localizer::languageSettingKey), language);
    store.sync();
}
} // namespace

Localizer::Localizer() : language_(savedLanguage())
{
    if (language_.isEmpty())
        language_ = QString::fromLatin1(kDefaultLanguage);
}

// Allocated and never deleted, so texts can still be looked up while other static objects are
// being destroyed at exit.
Localizer& Localizer::shared()
{
    static Localizer* instance = new Localizer;
    return *instance;
}

QStringList Localizer::availableLanguages()
{
    QStringList codes = QDir(QStringLiteral(":/l10n")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    codes.removeAll(QStringLiteral("Base"));
    std::sort(codes.begin(), codes.end());
    return codes;
}

QString Localizer::language() const
{
    std::lock_guard lock(mutex_);
    return language_;
}

// An empty code is ignored. Both notices go out after the lock is released, so a listener can call
// text() or language() and get the new language.
void Localizer::setLanguage(const QString& language)
{
    if (language.isEmpty())
        return;
    // Saved even when the same as the run's, so that an explicit choice outlives the run.
    saveLanguage(language);
    {
        std::lock_guard lock(mutex_);
        if (language == language_)
            return;
        language_ = language;
    }
    emit languageChanged(language);
    rt::NotificationCenter::defaultCenter().post(languageChangeNotificationName());
}

QString Localizer::languageChangeNotificationName()
{
    return QStringLiteral("k_Language_Change_Notify_Name");
}

// The caller must hold mutex_ and keep it while using the reference, which points into tables_. An
// empty table is stored too, so an unknown language is looked for only once.
const QHash<QString, QString>& Localizer::tableLocked(const QString& language) const
{
    auto it = tables_.find(language);
    if (it == tables_.end())
        it = tables_.insert(language, loadResourceTable(language));
    return *it;
}

QString Localizer::text(const QString& key) const
{
    std::lock_guard lock(mutex_);
    const auto& table = tableLocked(language_);
    auto it = table.find(key);
    // A missing key is returned as its own text; no other language is tried.
    return it == table.end() ? key : *it;
}

QString Localizer::text(const QString& key, const QString& language) const
{
    std::lock_guard lock(mutex_);
    const auto& table = tableLocked(language);
    auto it = table.find(key);
    return it == table.end() ? key : *it;
}

// Tells a missing key from one whose text equals the key, which text() cannot.
bool Localizer::hasText(const QString& key, const QString& language) const
{
    std::lock_guard lock(mutex_);
    return tableLocked(language).contains(key);
}

void Localizer::addTexts(const QString& language, const QHash<QString, QString>& texts)
{
    std::lock_guard lock(mutex_);
    // Loads the resources first. Otherwise tables_[language] would create an empty entry that
    // later lookups take as loaded, and the resource texts would never appear. Added texts replace
    // loaded ones with the same key.
    tableLocked(language);
    auto& table = tables_[language];
    for (auto it = texts.begin(); it != texts.end(); ++it)
        table.insert(it.key(), it.value());
}

QString text(const QString& key) { return Localizer::shared().text(key); }

} // namespace l10n

/*
 * Translates language tags between the forms used by the system, the interface, the service and
 * the formatting locale, with one fixed table for each direction that needs one. The service
 * language and the locale ask for the saved interface language first and turn to the system's list
 * only without one; systemLanguageToAppLanguage() looks at the system's list alone. System tags go
 * through lookUp(), which tries the spellings of the first preferred language, and a miss ends in
 * English.
 */
#include "core/Language.h"

#include "core/Settings.h"

#include <QHash>
#include <QLocale>

#include <optional>

namespace {

using LanguageTable = QHash<QString, QString>;

// Simplified and traditional Chinese both lead to "zh_CN" here, while the interface table below
// keeps them apart. A tag that isn't listed, such as "en-GB" or "de-DE", gets "en" from the
// caller's fallback.
const LanguageTable& apiLanguageOfSystemLanguage()
{
    static const LanguageTable table = {
        {QStringLiteral("en-US"), QStringLiteral("en")},
        {QStringLiteral("en-CN"), QStringLiteral("en")},
        {QStringLiteral("zh-Hans-US"), QStringLiteral("zh_CN")},
        {QStringLiteral("zh-Hans-CN"), QStringLiteral("zh_CN")},
        {QStringLiteral("zh-Hans"), QStringLiteral("zh_CN")},
        {QStringLiteral("zh-Hant-CN"), QStringLiteral("zh_CN")},
        {QStringLiteral("zh-TW"), QStringLiteral("zh_CN")},
        {QStringLiteral("zh-HK"), QStringLiteral("zh_CN")},
    };
    return table;
}

// Keys are matched whole, region included: "de-DE" gives "de", but "de-AT" is not found and ends
// as "en". A further region needs its own row.
const LanguageTable& appLanguageOfSystemLanguage()
{
    static const LanguageTable table = {
        {QStringLiteral("en-US"), QStringLiteral("en")},
        {QStringLiteral("en-GB"), QStringLiteral("en")},
        {QStringLiteral("zh-Hans-CN"), QStringLiteral("zh-Hans")},
        {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hans")},
        {QStringLiteral("zh-Hans-US"), QStringLiteral("zh-Hans")},
        {QStringLiteral("zh-Hant-CN"), QStringLiteral("zh-Hant")},
        {QStringLiteral("zh-TW"), QStringLiteral("zh-Hant")},
        {QStringLiteral("zh-HK"), QStringLiteral("zh-Hant")},
        {QStringLiteral("ja-JP"), QStringLiteral("ja")},
        {QStringLiteral("ko-KR"), QStringLiteral("ko")},
        {QStringLiteral("ar"), QStringLiteral("ar")},
        {QStringLiteral("de-DE"), QStringLiteral("de")},
        {QStringLiteral("el-GR"), QStringLiteral("el")},
        {QStringLiteral("es-ES"), QStringLiteral("es")},
        {QStringLiteral("fr-FR"), QStringLiteral("fr")},
        {QStringLiteral("it-IT"), QStringLiteral("it")},
        {QStringLiteral("nl-NL"), QStringLiteral("nl")},
        {QStringLiteral("pl-PL"), QStringLiteral("pl")},
        {QStringLiteral("pt-BR"), QStringLiteral("pt")},
        {QStringLiteral("pt-PT"), QStringLiteral("pt")},
        {QStringLiteral("ru-RU"), QStringLiteral("ru")},
        {QStringLiteral("th-TH"), QStringLiteral("th")},
        {QStringLiteral("vi-VN"), QStringLiteral("vi")},
    };
    return table;
}

// Keyed by the values of the table above, so a new interface language needs a row in both. Regions
// merged there don't come back: "pt-BR" becomes "pt", and "pt" becomes "pt-PT".
const LanguageTable& localeOfAppLanguage()
{
    static const LanguageTable table = {
        {QStringLiteral("en"), QStringLiteral("en-US")},
        {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hans-CN")},
        {QStringLiteral("zh-Hant"), QStringLiteral("zh-Hant-CN")},
        {QStringLiteral("ja"), QStringLiteral("ja-JP")},
        {QStringLiteral("ko"), QStringLiteral("ko-KR")},
        {QStringLiteral("ar"), QStringLiteral("ar")},
        {QStringLiteral("de"), QStringLiteral("de-DE")},
        {QStringLiteral("el"), QStringLiteral("el-GR")},
        {QStringLiteral("es"), QStringLiteral("es-ES")},
        {QStringLiteral("fr"), QStringLiteral("fr-FR")},
        {QStringLiteral("it"), QStringLiteral("it-IT")},
        {QStringLiteral("nl"), QStringLiteral("nl-NL")},
        {QStringLiteral("pl"), QStringLiteral("pl-PL")},
        {QStringLiteral("pt"), QStringLiteral("pt-PT")},
        {QStringLiteral("ru"), QStringLiteral("ru-RU")},
        {QStringLiteral("th"), QStringLiteral("th-TH")},
        {QStringLiteral("vi"), QStringLiteral("vi-VN")},
    };
    return table;
}

// The saved interface language when there is one and it isn't empty.
std::optional<QString> savedLanguage()
{
    auto language = Settings::currentLanguage();
    if (!language || language->isEmpty())
        return std::nullopt;
    return language;
}

// The spellings under which a system language tag is looked up: the tag as
// given and, for a tag of language and region only, the same with the script
// the system implies ("zh-CN" is also "zh-Hans-CN", as the tables spell it).
QStringList spellings(QString tag)
{
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    QStringList result{tag};
    const QStringList parts = tag.split(QLatin1Char('-'));
    // Two parts alone don't make a region: in "zh-Hans" the second part is a script of four
    // letters, so the tag is left as it is. Regions have two letters or three digits.
    if (parts.size() == 2 && (parts[1].size() == 2 || parts[1].size() == 3)) {
        const QLocale::Script script = QLocale(tag).script();
        if (script != QLocale::AnyScript)
            result << parts[0] + QLatin1Char('-') + QLocale::scriptToCode(script) + QLatin1Char('-') + parts[1];
    }
    return result;
}

std::optional<QString> lookUp(const LanguageTable& table, const QStringList& preferredLanguages)
{
    if (preferredLanguages.isEmpty())
        return std::nullopt;
    // The tag as given is tried first. "zh-TW" is found at once, while "zh-CN" is found only as
    // "zh-Hans-CN". Later preferred languages are not tried: with "sv-SE" before "de-DE" the
    // answer is nothing, and the caller falls back to English.
    for (const QString& spelling : spellings(preferredLanguages.first())) {
        auto it = table.find(spelling);
        if (it != table.end())
            return *it;
    }
    return std::nullopt;
}

} // namespace

QStringList systemPreferredLanguages() { return QLocale::system().uiLanguages(); }

QString currentApiLanguage() { return currentApiLanguage(systemPreferredLanguages()); }

QString currentApiLanguage(const QStringList& preferredLanguages)
{
    const QString en = QStringLiteral("en");
    // A saved language settles the answer without the table: "ja" gives "en" even on a system set
    // to Chinese.
    if (const auto saved = savedLanguage()) {
        if (*saved == QLatin1String("zh-Hans") || *saved == QLatin1String("zh-Hant"))
            return QStringLiteral("zh_CN");
        return en;
    }
    return lookUp(apiLanguageOfSystemLanguage(), preferredLanguages).value_or(en);
}

QString systemLanguageToAppLanguage() { return systemLanguageToAppLanguage(systemPreferredLanguages()); }

// Leaves the saved language out of account, so the result is what the system alone suggests.
QString systemLanguageToAppLanguage(const QStringList& preferredLanguages)
{
    return lookUp(appLanguageOfSystemLanguage(), preferredLanguages).value_or(QStringLiteral("en"));
}

QString currentLocaleIdentifier() { return currentLocaleIdentifier(systemPreferredLanguages()); }

QString currentLocaleIdentifier(const QStringList& preferredLanguages)
{
    const QString enUS = QStringLiteral("en-US");
    if (const auto saved = savedLanguage())
        return localeIdentifierOfLanguage(*saved);
    // The system's tag is passed on as it is, without a table, so "de-AT" keeps its region here
    // although the interface has no row for it.
    return preferredLanguages.isEmpty() ? enUS : preferredLanguages.first();
}

QString localeIdentifierOfLanguage(const QString& appLanguage)
{
    return localeOfAppLanguage().value(appLanguage, QStringLiteral("en-US"));
}

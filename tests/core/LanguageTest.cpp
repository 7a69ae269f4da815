/*
 * Checks how the app language, the API language and the locale identifier come out of two inputs:
 * the list of system languages, passed in as an argument, and the language saved through Settings.
 * Most tests are tables with one row per input, and SCOPED_TRACE names the row that failed. The
 * saved language lives in the settings file that the fixture empties around its tests. The last
 * test works without the fixture and resets the saved language itself.
 */
#include "core/Language.h"
#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "l10n/Localizer.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

// A saved language outlives the test that set it, because it is kept in a file. Clearing before
// and after means neither an earlier run nor this suite can decide the result of a later test.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings(UserDefaults::filePath(), QSettings::IniFormat).clear(); }
    void TearDown() override { QSettings(UserDefaults::filePath(), QSettings::IniFormat).clear(); }
};

// Lets a table row be a plain list of literals. Note that langs({""}) is a list holding one empty
// tag, while QStringList() holds none; the tables use both as separate cases.
QStringList langs(std::initializer_list<const char*> tags)
{
    QStringList list;
    for (const char* t : tags)
        list << QString::fromLatin1(t);
    return list;
}

} // namespace

TEST_F(LanguageTest, SystemLanguageToAppLanguageTable)
{
    // A tag without a match of its own is not cut down to its language part: "ja-JP" gives "ja",
    // but plain "ja" falls back to "en", and so does "de-AT" beside "de-DE".
    const struct {
        QStringList system;
        const char* app;
    } cases[] = {
        {langs({"en-US", "en-Latn-US", "en"}), "en"},
        {langs({"en-GB"}), "en"},
        {langs({"zh-Hans-CN"}), "zh-Hans"},
        {langs({"zh-Hans"}), "zh-Hans"},
        {langs({"zh-Hans-US"}), "zh-Hans"},
        {langs({"zh-CN", "zh-Hans-CN", "zh"}), "zh-Hans"}, // as the system spells zh_CN
        {langs({"zh_CN"}), "zh-Hans"},
        {langs({"zh-Hant-CN"}), "zh-Hant"},
        {langs({"zh-TW", "zh-Hant-TW"}), "zh-Hant"},
        {langs({"zh-HK", "zh-Hant-HK"}), "zh-Hant"},
        {langs({"ja-JP"}), "ja"},
        {langs({"ko-KR"}), "ko"},
        {langs({"ar"}), "ar"},
        {langs({"de-DE"}), "de"},
        {langs({"el-GR"}), "el"},
        {langs({"es-ES"}), "es"},
        {langs({"fr-FR"}), "fr"},
        {langs({"it-IT"}), "it"},
        {langs({"nl-NL"}), "nl"},
        {langs({"pl-PL"}), "pl"},
        {langs({"pt-BR"}), "pt"},
        {langs({"pt-PT"}), "pt"},
        {langs({"ru-RU"}), "ru"},
        {langs({"th-TH"}), "th"},
        {langs({"vi-VN"}), "vi"},
        // Not in the table.
        {langs({"ja"}), "en"},
        {langs({"de-AT"}), "en"},
        {langs({"ar-EG"}), "en"},
        {langs({"zh-Hant"}), "en"},
        {langs({"C"}), "en"},
        {langs({""}), "en"},
        {QStringList(), "en"},
        // Only the first choice counts.
        {langs({"de-CH", "ja-JP"}), "en"},
        {langs({"fr-FR", "zh-Hans-CN"}), "fr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(systemLanguageToAppLanguage(c.system), QString::fromLatin1(c.app));
    }
}

TEST_F(LanguageTest, SystemLanguageIgnoresTheSavedLanguage)
{
    // If the saved value leaked into the lookup, the English system list below would give
    // "zh-Hans".
    Settings::setCurrentLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(systemLanguageToAppLanguage(langs({"en-US"})), QStringLiteral("en"));
}

TEST_F(LanguageTest, ApiLanguageFollowsTheSavedLanguageFirst)
{
    // On its own this list gives "zh_CN", so a saved "ja" that yields "en" proves that the saved
    // language wins. The API's own spelling "zh_CN" is no saved app language and ends at "en".
    const QStringList chineseSystem = langs({"zh-CN", "zh-Hans-CN", "zh"});
    const struct {
        const char* saved;
        const char* api;
    } cases[] = {
        {"en", "en"},
        {"zh-Hans", "zh_CN"},
        {"zh-Hant", "zh_CN"},
        {"ja", "en"},
        {"ko", "en"},
        {"zh_CN", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        Settings::setCurrentLanguage(QString::fromLatin1(c.saved));
        EXPECT_EQ(currentApiLanguage(chineseSystem), QString::fromLatin1(c.api));
        EXPECT_EQ(currentApiLanguage(), QString::fromLatin1(c.api)); // whatever the system says
    }
    // An empty saved language counts as none.
    Settings::setCurrentLanguage(QString());
    EXPECT_EQ(currentApiLanguage(chineseSystem), QStringLiteral("zh_CN"));
}

TEST_F(LanguageTest, ApiLanguageFromTheSystemWithoutASavedLanguage)
{
    // Both Chinese scripts end at "zh_CN". The region alone does not make a system Chinese:
    // "en-CN" stays "en".
    const struct {
        QStringList system;
        const char* api;
    } cases[] = {
        {langs({"en-US"}), "en"},
        {langs({"en-CN"}), "en"},
        {langs({"zh-Hans-US"}), "zh_CN"},
        {langs({"zh-Hans-CN"}), "zh_CN"},
        {langs({"zh-CN", "zh-Hans-CN", "zh"}), "zh_CN"},
        {langs({"zh-Hans"}), "zh_CN"},
        {langs({"zh-Hant-CN"}), "zh_CN"},
        {langs({"zh-TW"}), "zh_CN"},
        {langs({"zh-HK"}), "zh_CN"},
        {langs({"zh-Hant"}), "en"}, // no region: not in the table
        {langs({"ja-JP"}), "en"},
        {langs({"en-US", "zh-Hans-CN"}), "en"},
        {QStringList(), "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(currentApiLanguage(c.system), QString::fromLatin1(c.api));
    }
}

TEST_F(LanguageTest, LocaleIdentifierOfTheSavedLanguage)
{
    const struct {
        const char* saved;
        const char* locale;
    } cases[] = {
        {"en", "en-US"},      {"zh-Hans", "zh-Hans-CN"}, {"zh-Hant", "zh-Hant-CN"}, {"ja", "ja-JP"},
        {"ko", "ko-KR"},      {"ar", "ar"},              {"de", "de-DE"},           {"el", "el-GR"},
        {"es", "es-ES"},      {"fr", "fr-FR"},           {"it", "it-IT"},           {"nl", "nl-NL"},
        {"pl", "pl-PL"},      {"pt", "pt-PT"},           {"ru", "ru-RU"},           {"th", "th-TH"},
        {"vi", "vi-VN"},      {"xx", "en-US"},           {"zh-CN", "en-US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        Settings::setCurrentLanguage(QString::fromLatin1(c.saved));
        // The French list is a decoy: if the saved language were ignored, the rows would come out
        // as "fr-FR".
        EXPECT_EQ(currentLocaleIdentifier(langs({"fr-FR"})), QString::fromLatin1(c.locale));
        EXPECT_EQ(currentLocaleIdentifier(), QString::fromLatin1(c.locale));
    }
}

// No table is applied here: "de-AT" comes back as it is, although systemLanguageToAppLanguage()
// turns it into "en". Only an empty list needs the default "en-US".
TEST_F(LanguageTest, LocaleIdentifierFromTheSystemIsTheFirstChoiceUnchanged)
{
    EXPECT_EQ(currentLocaleIdentifier(langs({"zh-CN", "zh-Hans-CN", "zh"})), QStringLiteral("zh-CN"));
    EXPECT_EQ(currentLocaleIdentifier(langs({"de-AT", "en-US"})), QStringLiteral("de-AT"));
    EXPECT_EQ(currentLocaleIdentifier(QStringList()), QStringLiteral("en-US"));
    Settings::setCurrentLanguage(QString());
    EXPECT_EQ(currentLocaleIdentifier(QStringList()), QStringLiteral("en-US"));
}

TEST(Language, TheLocalisersChoiceIsTheSavedLanguage)
{
    // The localiser keeps its language where the language functions read it.
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(currentApiLanguage({QStringLiteral("en-US")}), QStringLiteral("zh_CN"));
    EXPECT_EQ(currentLocaleIdentifier({QStringLiteral("en-US")}), QStringLiteral("zh-Hans-CN"));
    // The localiser is shared by the whole process, so it goes back to "en" first. That call saves
    // a language too, so the saved value has to be emptied after it.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    Settings::setCurrentLanguage(QString());
}

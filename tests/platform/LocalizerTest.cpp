#include "l10n/Localizer.h"
#include "runtime/SettingsStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

class LocalizerTest : public ::testing::Test {
protected:
    void TearDown() override { l10n::Localizer::shared().setLanguage(QStringLiteral("en")); }
};

TEST_F(LocalizerTest, LooksUpKeysFromTheResourceTablesWithTheKeyAsFallback)
{
    auto& loc = l10n::Localizer::shared();
    loc.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(l10n::text(QStringLiteral("call_fail_error01")), QStringLiteral("The other party is busy"));
    EXPECT_EQ(l10n::text(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
    loc.setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(l10n::text(QStringLiteral("call_fail_error01")), QStringLiteral("对方忙"));
    loc.setLanguage(QStringLiteral("fr"));
    EXPECT_EQ(l10n::text(QStringLiteral("know_title")), QStringLiteral("know_title"));
}

TEST_F(LocalizerTest, SignalsOnlyRealLanguageChanges)
{
    auto& loc = l10n::Localizer::shared();
    loc.setLanguage(QStringLiteral("en"));
    QSignalSpy spy(&loc, &l10n::Localizer::languageChanged);
    loc.setLanguage(QStringLiteral("en"));
    loc.setLanguage(QStringLiteral("zh-Hans"));
    loc.setLanguage(QStringLiteral("zh-Hans"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("zh-Hans"));
}

TEST_F(LocalizerTest, AddedTextsExtendTheTable)
{
    auto& loc = l10n::Localizer::shared();
    loc.addTexts(QStringLiteral("en"), {{QStringLiteral("extra_key"), QStringLiteral("Extra")}});
    loc.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(loc.text(QStringLiteral("extra_key")), QStringLiteral("Extra"));
    EXPECT_EQ(loc.text(QStringLiteral("know_title")), QStringLiteral("OK"));
}

TEST_F(LocalizerTest, TheChosenLanguageIsRestoredAtTheNextStart)
{
    auto& loc = l10n::Localizer::shared();
    loc.setLanguage(QStringLiteral("zh-Hans"));
    {
        // As the next start creates it.
        l10n::Localizer restarted;
        EXPECT_EQ(restarted.language(), QStringLiteral("zh-Hans"));
        EXPECT_EQ(restarted.text(QStringLiteral("call_fail_error01")), QStringLiteral("对方忙"));
    }

    // A choice equal to the language in use is saved too.
    loc.setLanguage(QStringLiteral("en"));
    loc.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(l10n::Localizer().language(), QStringLiteral("en"));
    // Nothing saved: English.
    rt::openSettingsStore().remove(QLatin1String(l10n::Localizer::languageSettingKey));
    EXPECT_EQ(l10n::Localizer().language(), QStringLiteral("en"));
    // An empty language changes nothing.
    loc.setLanguage(QString());
    EXPECT_EQ(loc.language(), QStringLiteral("en"));
}

TEST_F(LocalizerTest, TextsOfAnotherLanguageWithoutSwitching)
{
    auto& loc = l10n::Localizer::shared();
    loc.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(loc.text(QStringLiteral("call_fail_error01"), QStringLiteral("zh-Hans")), QStringLiteral("对方忙"));
    EXPECT_TRUE(loc.hasText(QStringLiteral("call_fail_error01"), QStringLiteral("zh-Hans")));
    EXPECT_FALSE(loc.hasText(QStringLiteral("call_fail_error01"), QStringLiteral("fr")));
    EXPECT_EQ(loc.text(QStringLiteral("no_such_key"), QStringLiteral("zh-Hans")), QStringLiteral("no_such_key"));
    EXPECT_EQ(loc.language(), QStringLiteral("en"));
}

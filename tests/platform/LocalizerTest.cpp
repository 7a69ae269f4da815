#include "l10n/Localizer.h"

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

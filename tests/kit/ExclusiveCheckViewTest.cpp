/*
 * Checks a view that pairs a video option with an own number option. Clicks go to the check boxes
 * and to the wider buttons, and each one must toggle its option and report both states through one
 * callback. The label tests change the saved number or the language, both shared by the whole
 * process, and read the resulting texts.
 */
#include "kit/ExclusiveCheckView.h"

#include "core/Settings.h"
#include "l10n/Localizer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <utility>
#include <vector>

namespace {

// Puts the shared number and language back after each test, since a leftover number would break
// the check that a new view shows none.
class ExclusiveCheckViewTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Settings::setOwnNumber(std::nullopt);
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    }
};

} // namespace

TEST_F(ExclusiveCheckViewTest, EveryClickReportsVideoFirstThenNumber)
{
    ExclusiveCheckView view;
    // The flag and the box are set together, and the callback is attached only afterwards, so just
    // the clicks are recorded.
    view.isChecked = true;
    view.ckbExclusiveNum->setChecked(true);
    std::vector<std::pair<bool, bool>> calls;
    view.checkCallback = [&](bool video, bool number) { calls.emplace_back(video, number); };
    view.resize(320, 80);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTest::mouseClick(view.ckbVideo, Qt::LeftButton);
    EXPECT_TRUE(view.ckbVideo->isChecked());
    QTest::mouseClick(view.btnCkb, Qt::LeftButton, {}, QPoint(5, view.btnCkb->height() / 2));
    EXPECT_FALSE(view.ckbExclusiveNum->isChecked());
    QTest::mouseClick(view.btnVideo, Qt::LeftButton, {}, QPoint(5, view.btnVideo->height() / 2));
    EXPECT_FALSE(view.ckbVideo->isChecked());
    QTest::mouseClick(view.ckbExclusiveNum, Qt::LeftButton);
    EXPECT_TRUE(view.ckbExclusiveNum->isChecked());

    // Starting from video off and number on, the four clicks turn video on, number off, video off
    // and number on again.
    const std::vector<std::pair<bool, bool>> expected{{true, true}, {true, false}, {false, false}, {false, true}};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(view.isCheckVideo);
    EXPECT_TRUE(view.isChecked);
}

TEST_F(ExclusiveCheckViewTest, NumberLabelGroupsTheSavedNumber)
{
    ExclusiveCheckView view;
    EXPECT_TRUE(view.lblExclusiveNum->text().isEmpty()) << "no saved number, nothing shown";

    // Nine digits are grouped 3-3-3 and ten 3-3-4, while eleven stay in one piece. The ten-digit
    // row must stay last, because its text is what the label is expected to keep afterwards.
    const struct {
        const char* saved;
        const char* shown;
    } cases[] = {
        {"12345678901", "(12345678901)"},
        {"123456789", "(123 456 789)"},
        {"1234567890", "(123 456 7890)"},
    };
    for (const auto& c : cases) {
        Settings::setOwnNumber(QString::fromLatin1(c.saved));
        view.updateExclusiveNumber();
        EXPECT_EQ(view.lblExclusiveNum->text(), QString::fromLatin1(c.shown));
    }
    Settings::setOwnNumber(std::nullopt);
    view.setupTexts();
    EXPECT_EQ(view.lblExclusiveNum->text(), QStringLiteral("(123 456 7890)")) << "a removed number leaves the label as it was";
    // Plain text keeps a number that contains markup from being rendered as such.
    EXPECT_EQ(view.lblExclusiveNum->textFormat(), Qt::PlainText);
}

TEST_F(ExclusiveCheckViewTest, LanguageChangeRelabelsEverything)
{
    auto& localizer = l10n::Localizer::shared();
    localizer.setLanguage(QStringLiteral("en"));
    ExclusiveCheckView view;
    EXPECT_EQ(view.lblVideo->text(), localizer.text(QStringLiteral("join_open_video")));
    EXPECT_NE(view.lblVideo->text(), QStringLiteral("join_open_video")) << "the text is in the tables";
    const QString englishTips = view.lblCheckNumTips->text();

    // Saved without calling updateExclusiveNumber, so the language change alone has to bring the
    // number into the label.
    Settings::setOwnNumber(QStringLiteral("123456789"));
    localizer.setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(view.lblVideo->text(), QStringLiteral("入会开启视频"));
    EXPECT_NE(view.lblCheckNumTips->text(), englishTips);
    EXPECT_EQ(view.lblExclusiveNum->text(), QStringLiteral("(123 456 789)"));

    {
        ExclusiveCheckView gone;
    }
    localizer.setLanguage(QStringLiteral("en")); // no observer of a destroyed view is left
    EXPECT_EQ(view.lblCheckNumTips->text(), englishTips);
}

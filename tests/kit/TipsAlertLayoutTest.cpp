/*
 * Checks the arithmetic that lays out a tips alert: which buttons it has, how wide they and the
 * alert are, where they stand and how high the content is. The number of buttons comes first, as
 * it selects the width rule, and x offsets are measured from the alert's centre. The functions are
 * plain calculations, so no window is needed.
 */
#include "kit/TipsAlertLayout.h"

#include <gtest/gtest.h>

TEST(TipsAlertLayout, ButtonsFollowWhichTextsAreBlank)
{
    // confirm, cancel, third blank?
    EXPECT_EQ(tipsButtons(false, true, true), TipsButtons::one);
    EXPECT_EQ(tipsButtons(false, false, true), TipsButtons::two);
    EXPECT_EQ(tipsButtons(false, false, false), TipsButtons::three);
    // Three is also the result for odd combinations: a blank confirm text gives it even when the
    // other two are blank.
    EXPECT_EQ(tipsButtons(true, true, true), TipsButtons::three);
    EXPECT_EQ(tipsButtons(true, false, true), TipsButtons::three);
    EXPECT_EQ(tipsButtons(false, true, false), TipsButtons::three);
}

TEST(TipsAlertLayout, WidthsPlacesAndTheWidthTheRowNeeds)
{
    struct Case {
        const char* name;
        TipsButtons buttons;
        qreal confirm, cancel, third;
        bool countdown;
        qreal width, confirmX, cancelX, thirdX, fullWidth, infoWidth;
    };
    // One or two buttons are text + 40 wide but at least 80; three are text + 20, and the widest
    // text sets the width for all. Count-down matters in the one-button row: 100, where 50 + 40
    // would be 90. Two buttons need 2w + 75, so w = 240 raises the alert from 400 to 555. Three
    // need 3w + 90, so w = 140 gives 510. The info width is 50 less than the alert's.
    const Case cases[] = {
        {"one short button is 80 wide", TipsButtons::one, 20, 0, 0, false, 80, -40, 0, 0, 400, 350},
        {"one with count-down", TipsButtons::one, 50, 0, 0, true, 100, -50, 0, 0, 400, 350},
        {"one long button never widens the alert", TipsButtons::one, 400, 0, 0, false, 440, -220, 0, 0, 400, 350},
        {"two short", TipsButtons::two, 30, 26, 0, false, 80, 10, -90, 0, 400, 350},
        {"two, the wider text decides", TipsButtons::two, 30, 100, 0, true, 140, 10, -150, 0, 400, 350},
        // 2w + 75 = 400 exactly stays
        {"two at the limit", TipsButtons::two, 122.5, 0, 0, false, 162.5, 10, -172.5, 0, 400, 350},
        {"two long raise the alert", TipsButtons::two, 200, 60, 0, false, 240, 10, -250, 0, 555, 505},
        {"three short have no lower bound", TipsButtons::three, 20, 26, 10, false, 46, 38, -84, -23, 400, 350},
        {"three long raise the alert", TipsButtons::three, 90, 40, 120, true, 140, 85, -225, -70, 510, 460},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TipsLayout l = tipsLayout(c.buttons, c.confirm, c.cancel, c.third, c.countdown);
        EXPECT_DOUBLE_EQ(l.buttonWidth, c.width);
        EXPECT_DOUBLE_EQ(l.confirmX, c.confirmX);
        // Offsets of buttons that are not in the row are left unchecked; their zeros in the table
        // only fill the column.
        if (c.buttons != TipsButtons::one) {
            EXPECT_DOUBLE_EQ(l.cancelX, c.cancelX);
        }
        if (c.buttons == TipsButtons::three) {
            EXPECT_DOUBLE_EQ(l.thirdX, c.thirdX);
        }
        EXPECT_DOUBLE_EQ(l.fullWidth, c.fullWidth);
        EXPECT_DOUBLE_EQ(l.infoWidth, c.infoWidth);
    }
}

TEST(TipsAlertLayout, WideThenNarrowStartsFromTheBaseWidthAgain)
{
    const TipsLayout wide = tipsLayout(TipsButtons::two, 300, 300, 0, false);
    // 300 + 40 = 340 per button, and 2 * 340 + 75 = 755. The next call must not inherit that
    // width.
    EXPECT_DOUBLE_EQ(wide.fullWidth, 755);
    const TipsLayout narrow = tipsLayout(TipsButtons::two, 30, 30, 0, false);
    EXPECT_DOUBLE_EQ(narrow.fullWidth, 400);
    EXPECT_DOUBLE_EQ(narrow.infoWidth, 350);
}

TEST(TipsAlertLayout, ButtonsSitFifteenAboveTheBottomAroundTheCentre)
{
    const TipsLayout l = tipsLayout(TipsButtons::three, 60, 60, 60, false);
    const QSizeF content(400, 150);
    // The centre is at 200 and each button is 60 + 20 = 80 wide, so the middle one starts at 160.
    // The top is 150 - 15 - 30 = 105, and neighbours are 15 apart.
    EXPECT_EQ(l.buttonRect(l.thirdX, content), QRectF(160, 105, 80, 30));
    EXPECT_EQ(l.buttonRect(l.confirmX, content), QRectF(255, 105, 80, 30));
    EXPECT_EQ(l.buttonRect(l.cancelX, content), QRectF(65, 105, 80, 30));
}

TEST(TipsAlertLayout, ContentHeight)
{
    // The values add up from a base of 90: the first text adds its height + 25 (21 gives 136), the
    // second its height + 5 (36 gives 131, and 136 + 18 + 5 = 159). A short second text on its own
    // gets 20 more: 90 + 14 + 5 + 20 = 129.
    EXPECT_DOUBLE_EQ(tipsContentHeight(std::nullopt, std::nullopt), 90);
    EXPECT_DOUBLE_EQ(tipsContentHeight(21, std::nullopt), 136);
    EXPECT_DOUBLE_EQ(tipsContentHeight(std::nullopt, 14), 129) << "one short line gets room below";
    EXPECT_DOUBLE_EQ(tipsContentHeight(std::nullopt, 36), 131);
    EXPECT_DOUBLE_EQ(tipsContentHeight(21, 18), 159);
}

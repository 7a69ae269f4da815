/*
 * Checks the pure geometry of a button with an icon and a title: each case feeds sizes, alignment
 * and insets to layoutRects and compares the resulting rectangles and visibility. No widget is
 * created, so the numbers can be worked out by hand.
 */
#include "kit/FlatButtonLayout.h"

#include <gtest/gtest.h>

namespace {

// The expected rectangles count only for parts marked visible; those of hidden parts are never
// compared.
struct LayoutCase {
    const char* name;
    FlatButtonLayoutInput in;
    QRectF icon;
    QRectF title;
    bool iconVisible;
    bool titleVisible;
};

// 100 x 40 button, title 30 x 16, icon 20 x 20, spacing 6 unless changed.
FlatButtonLayoutInput flatLayoutInput(ImageTitleLayout layout, QSizeF bounds = {100, 40}, qreal titleWidth = 30)
{
    FlatButtonLayoutInput in;
    in.bounds = bounds;
    in.imageTitleLayout = layout;
    in.titleSize = {titleWidth, 16};
    in.iconSize = {20, 20};
    in.hasTitle = true;
    in.hasIcon = true;
    return in;
}

} // namespace

TEST(FlatButtonLayout, ArrangementsFollowTheirFormulas)
{
    auto aligned = flatLayoutInput(ImageTitleLayout::imageLeft);
    aligned.imageTextHorizontalMode = ImageTextHorizontalMode::aligned;
    // The icon and the spacing use 20 + 6 = 26, which leaves 100 - 26 = 74 of the 200 wide title.
    auto alignedLong = flatLayoutInput(ImageTitleLayout::imageLeft, {100, 40}, 200);
    alignedLong.imageTextHorizontalMode = ImageTextHorizontalMode::aligned;
    // Trailing on the vertical axis means the bottom: 40 - 20 puts the icon at y 20.
    auto cornerIcon = flatLayoutInput(ImageTitleLayout::imageOnly);
    cornerIcon.horizontalAlignment = ContentAlignment::leading;
    cornerIcon.verticalAlignment = ContentAlignment::trailing;
    auto trailingTitle = flatLayoutInput(ImageTitleLayout::titleOnly);
    trailingTitle.horizontalAlignment = ContentAlignment::trailing;
    trailingTitle.verticalAlignment = ContentAlignment::leading;
    auto insets = flatLayoutInput(ImageTitleLayout::titleOnly, {100, 40}, 200);
    insets.contentInsets = QMarginsF(4, 1, 6, 2);
    insets.horizontalAlignment = ContentAlignment::leading;
    insets.verticalAlignment = ContentAlignment::leading;
    auto noTitle = flatLayoutInput(ImageTitleLayout::overlay);
    noTitle.hasTitle = false;
    // The title is still expected at x 48, so a missing icon keeps its room and the text doesn't
    // shift.
    auto noIcon = flatLayoutInput(ImageTitleLayout::imageLeft);
    noIcon.hasIcon = false;

    // Centred rows place icon, spacing and title as one block. For imageLeft that is 20 + 6 + 30 =
    // 56, so it starts at (100 - 56) / 2 = 22 and the title at 22 + 26 = 48. In the 10 wide button
    // the title shrinks to 0, never below, and the 26 left over starts at (10 - 26) / 2 = -8.
    // imageTop stacks 20 + 6 + 16 = 42 in 60, so it starts at y 9 and the title at 35.
    const LayoutCase cases[] = {
        {"overlay centred", flatLayoutInput(ImageTitleLayout::overlay), {40, 10, 20, 20}, {35, 12, 30, 16}, true, true},
        {"overlay, long title clipped to the content",
         flatLayoutInput(ImageTitleLayout::overlay, {100, 40}, 200), {40, 10, 20, 20}, {0, 12, 100, 16}, true, true},
        {"imageOnly leading/trailing hides the title", cornerIcon, {0, 20, 20, 20}, {0, 0, 30, 16}, true, false},
        {"titleOnly trailing/leading hides the icon", trailingTitle, {0, 0, 20, 20}, {70, 0, 30, 16}, false, true},
        {"imageLeft aligned", aligned, {0, 10, 20, 20}, {26, 12, 30, 16}, true, true},
        {"imageLeft aligned, long title to the right edge", alignedLong, {0, 10, 20, 20}, {26, 12, 74, 16}, true, true},
        {"imageLeft centred", flatLayoutInput(ImageTitleLayout::imageLeft), {22, 10, 20, 20}, {48, 12, 30, 16}, true,
         true},
        {"imageLeft centred, too narrow for any title",
         flatLayoutInput(ImageTitleLayout::imageLeft, {10, 40}), {-8, 10, 20, 20}, {18, 12, 0, 16}, true, true},
        {"imageRight", flatLayoutInput(ImageTitleLayout::imageRight), {58, 10, 20, 20}, {22, 12, 30, 16}, true, true},
        {"imageTop", flatLayoutInput(ImageTitleLayout::imageTop, {100, 60}), {40, 9, 20, 20}, {35, 35, 30, 16}, true,
         true},
        {"imageBottom", flatLayoutInput(ImageTitleLayout::imageBottom, {100, 60}), {40, 31, 20, 20}, {35, 9, 30, 16},
         true, true},
        // Left 4 and right 6 take 10 from each side: 20 narrower. Top 1 and bottom 2 take 3 from each.
        {"insets 4/6 and 1/2", insets, {0, 0, 20, 20}, {10, 3, 80, 16}, false, true},
        {"empty title hidden", noTitle, {40, 10, 20, 20}, {50, 20, 0, 0}, true, false},
        {"no image hides the icon", noIcon, {22, 10, 20, 20}, {48, 12, 30, 16}, false, true},
    };
    for (const auto& c : cases) {
        const FlatButtonLayoutRects out = layoutRects(c.in);
        EXPECT_EQ(out.iconVisible, c.iconVisible) << c.name;
        // Visibility is compared in every case, and the name tells which row of the table failed.
        EXPECT_EQ(out.titleVisible, c.titleVisible) << c.name;
        if (c.iconVisible) {
            EXPECT_EQ(out.icon, c.icon) << c.name;
        }
        if (c.titleVisible) {
            EXPECT_EQ(out.title, c.title) << c.name;
        }
    }
}

#include "kit/base/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Expected {
    int r, g, b, a;
};

void expectColor(const std::optional<QColor>& c, Expected e, const char* what)
{
    ASSERT_TRUE(c.has_value()) << what;
    EXPECT_EQ(c->red(), e.r) << what;
    EXPECT_EQ(c->green(), e.g) << what;
    EXPECT_EQ(c->blue(), e.b) << what;
    EXPECT_EQ(c->alpha(), e.a) << what;
}

} // namespace

TEST(Palette, FromHexStringTrimsScansAndCountsCharacters)
{
    const struct {
        const char* text;
        std::optional<Expected> expected;
    } cases[] = {
        {"#FFF", Expected{255, 255, 255, 255}},
        {"fff", Expected{255, 255, 255, 255}},
        {" #fff ", Expected{255, 255, 255, 255}},
        {"#000", Expected{0, 0, 0, 255}},
        {"#888", Expected{136, 136, 136, 255}},
        {"#FF0000", Expected{255, 0, 0, 255}},
        {"#017AFF", Expected{0x01, 0x7A, 0xFF, 255}},
        {"#80FF0000", Expected{255, 0, 0, 128}},
        {"0x1234", Expected{0, 0x12, 0x34, 255}},
        {"AA BB CC", Expected{0, 0, 0xAA, 0}},
        {"#GGGGGG", Expected{0, 0, 0, 255}},
        {"#ZZZZZZZZ", Expected{0, 0, 0, 0}},
        {"(#a1b2c3);", Expected{0xA1, 0xB2, 0xC3, 255}},
        // Non-alphanumerics beyond ASCII are trimmed too; a trailing emoji is
        // one character, not two UTF-16 units.
        {"\xE3\x80\x90#707070\xE3\x80\x91", Expected{0x70, 0x70, 0x70, 255}},
        {"#12345\xF0\x9F\x98\x80", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567890", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"# #", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto color = Palette::fromHexString(QString::fromUtf8(c.text));
        if (!c.expected)
            EXPECT_FALSE(color.has_value()) << c.text;
        else
            expectColor(color, *c.expected, c.text);
    }
}

TEST(Palette, MembersHaveTheirValuesAndAlphas)
{
    const struct {
        QColor (*member)();
        const char* hex;
        double alpha;
    } cases[] = {
        {Palette::viewBGColor, "#FFFFFF", 1.0},
        {Palette::labelTextColor, "#000000", 1.0},
        {Palette::whiteBGColor, "#FFFFFF", 1.0},
        {Palette::lineGrayColor, "#CBCBCB", 1.0},
        {Palette::btnBGColor, "#017AFF", 1.0},
        {Palette::grayTextColor, "#9C9C9C", 1.0},
        {Palette::btnPressBGColor, "#0364CF", 1.0},
        {Palette::btnDisableBGColor, "#017AFF", 0.5},
        {Palette::btnFocusBGColor, "#238BFD", 1.0},
        {Palette::focusGrayColor, "#7F7F7F", 1.0},
        {Palette::pressGrayColor, "#E5E5E5", 1.0},
        {Palette::lightGrayColor, "#EEEEEE", 1.0},
        {Palette::viewGrayBGColor, "#F8F8F8", 1.0},
        {Palette::secBlackBGColor, "#3B3B3B", 1.0},
        {Palette::yellowNameColor, "#FB8600", 1.0},
        {Palette::redBGColor, "#FF3E03", 1.0},
        {Palette::hoverBGColor, "#404249", 1.0},
        {Palette::tipBGColor, "#FFBC76", 1.0},
        {Palette::blackBGColor, "#181B29", 1.0},
        {Palette::redHoverBGColor, "#FF4C14", 1.0},
        {Palette::seletedBGColor, "#017AFF", 0.15},
        {Palette::greenBGColor, "#27C129", 1.0},
        {Palette::grayPlaceTextColor, "#989898", 1.0},
        {Palette::blackDisableColor, "#4D4D4D", 1.0},
        {Palette::thirdBlackBGColor, "#2B2631", 1.0},
        {Palette::blackBorderColor, "#707070", 1.0},
        {Palette::grayBorderColor, "#525356", 1.0},
        {Palette::yellowTextColor, "#FA9F00", 1.0},
        {Palette::lightGrayColor1, "#E9E9E9", 1.0},
        {Palette::orangeColor, "#FF957B", 1.0},
        {Palette::lighOrangeColor, "#FF957B", 0.3},
    };
    for (const auto& c : cases) {
        const QColor actual = c.member();
        const QColor rgb = *Palette::fromHexString(c.hex);
        EXPECT_EQ(actual.rgb(), rgb.rgb()) << c.hex;
        EXPECT_NEAR(actual.alphaF(), c.alpha, 1e-4) << c.hex << " alpha";
    }
}

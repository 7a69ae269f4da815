/*
 * Pins down the values that the menu looks return through the Configuration interface, so that a
 * changed default shows up here and not on a screen. The base look is read getter by getter. Then
 * a table of factories runs one set of setters against eight looks, and the looks of the family
 * are checked where they differ from the base or derive a value from another setting. The last
 * test covers the fonts those looks ask for, resolved against the families installed on the
 * machine.
 */
#include "kit/CommonMenuConfig.h"
#include "kit/KitFonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>

#include <functional>
#include <memory>

namespace {

// Pairs a name, used for the trace in failure messages, with a factory. A call of the factory
// builds a fresh look, so settings changed on one in a test cannot leak into another. A look added
// to this table is run through the shared setter test without further code.
std::vector<std::pair<const char*, std::function<std::unique_ptr<Configuration>()>>> allLooks()
{
    return {
        {"MenuConfiguration", [] { return std::make_unique<MenuConfiguration>(); }},
        {"CommonMenuConfig", [] { return std::make_unique<CommonMenuConfig>(); }},
        {"SubMenuConfig", [] { return std::make_unique<SubMenuConfig>(); }},
        {"TitleMenuConfig", [] { return std::make_unique<TitleMenuConfig>(); }},
        {"SelectMenuConfig", [] { return std::make_unique<SelectMenuConfig>(); }},
        {"SelSubMenuConfig", [] { return std::make_unique<SelSubMenuConfig>(); }},
        {"TimeSelConfig", [] { return std::make_unique<TimeSelConfig>(); }},
        {"StatusBarMenuConfig", [] { return std::make_unique<StatusBarMenuConfig>(); }},
    };
}

// The subclass that overrides only the separator.
class SeparatorOnlyLook : public MenuConfiguration {
public:
    QColor separatorColor() const override { return Qt::red; }
};

} // namespace

// The look is read through a const reference to the interface, so the getters used here have to be
// part of Configuration and callable on a const object.
TEST(MenuConfiguration, BaseValues)
{
    MenuConfiguration look;
    const Configuration& c = look;
    EXPECT_EQ(c.titleBottomSpace(), 8);
    // The assertion ends the test here if the font is missing, since the next lines dereference
    // the optional.
    ASSERT_TRUE(c.titleFont().has_value());
    EXPECT_EQ(c.titleFont()->pixelSize(), 18);
    EXPECT_EQ(c.titleFont()->weight(), QFont::Light);
    EXPECT_EQ(c.titleColor(), QColor(Qt::white));
    EXPECT_EQ(c.titleEdgeInsets(), QMarginsF(8, 8, 8, 8));
    EXPECT_EQ(c.backgroundColor(), QColor(84, 181, 146));
    EXPECT_EQ(c.cornerRadius(), 5);
    EXPECT_TRUE(c.hasShadow());
    EXPECT_EQ(c.shadowColor(), QColor(0xCB, 0xCB, 0xCB));
    EXPECT_TRUE(c.appearsBelowSender());
    EXPECT_EQ(c.appearancePosition(), Position::rightBottom);
    EXPECT_EQ(c.presentingOffset(), 0);
    EXPECT_EQ(c.presentingXOffset(), 0);
    EXPECT_DOUBLE_EQ(c.animationDuration(), 0.15);
    EXPECT_EQ(c.menuItemHeight(), 32);
    // contentWidth() is an optional, so this asks whether a value is present: a stored width of 0
    // would fail here just as 200 would.
    EXPECT_FALSE(c.contentWidth() || c.contentXOffset() || c.contentYOffset() || c.maximumContentHeight());
    EXPECT_EQ(c.contentEdgeInsets(), QMarginsF(4, 4, 4, 4));
    EXPECT_TRUE(c.hasScroller());
    EXPECT_FALSE(c.preventEvent());
    EXPECT_EQ(c.separatorColor(), QColor(76, 161, 132));
    EXPECT_EQ(c.separatorThickness(), 1);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(c.separatorHorizontalPadding(), (Padding::Horizontal{16, 16}));
    EXPECT_EQ(c.separatorVerticlaPadding(), (Padding::Vertical{4, 4}));
    EXPECT_FALSE(c.rememberSelection());
    EXPECT_EQ(c.textAlignment(), Alignment::left);
    EXPECT_EQ(c.menuItemFont()->pixelSize(), 14);
    EXPECT_EQ(c.menuItemHoverBackgroundColor(), QColor(76, 161, 132));
    EXPECT_EQ(c.menuItemHoverTextColor(), QColor(Qt::black));
    EXPECT_EQ(c.menuItemHoverEdgeInsets(), QMarginsF());
    EXPECT_EQ(c.menuItemHoverCornerRadius(), 0);
    EXPECT_EQ(c.menuItemTextColor(), QColor(Qt::black));
    EXPECT_EQ(c.menuItemHorizontalSpacing(), 8);
    EXPECT_EQ(c.menuItemCheckmarkColor(), QColor(Qt::black));
    EXPECT_EQ(c.menuItemCheckmarkHeight(), 32);
    EXPECT_EQ(c.menuItemCheckmarkThikness(), 1);
    EXPECT_EQ(c.menuItemCheckmarkAligment(), Alignment::left);
    EXPECT_EQ(c.iconAlignment(), Alignment::left);
    EXPECT_EQ(c.menuItemImageHeight(), 24);
    EXPECT_EQ(c.menuItemImageTintColor(), QColor(Qt::white));
    EXPECT_EQ(c.menuItemHoverImageTintColor(), QColor(Qt::white));
    EXPECT_FALSE(c.rememberSelType());
    // rgb() leaves the alpha out, so the colour and its opacity are compared apart. The tolerance
    // of 0.005 allows for an alpha kept in 8 bits, where 0.15 becomes 38/255, about 0.149.
    EXPECT_EQ(c.hoverSelBGColor().rgb(), QColor(0x01, 0x7A, 0xFF).rgb());
    EXPECT_NEAR(c.hoverSelBGColor().alphaF(), 0.15, 0.005);
    EXPECT_EQ(c.hoverSelTitleColor(), QColor(0x01, 0x7A, 0xFF));

    // The hover fill is its own constant, not the separator colour.
    EXPECT_EQ(SeparatorOnlyLook().menuItemHoverBackgroundColor(), QColor(76, 161, 132));
    EXPECT_EQ(Padding::Horizontal::zero(), (Padding::Horizontal{0, 0}));
    EXPECT_EQ(Padding::Vertical::zero(), (Padding::Vertical{0, 0}));
}

// A setter called through one pointer has to be seen through the other, because menu and rows
// share one look object and do not hold copies.
TEST(MenuConfiguration, SettingsAreSharedThroughTheInterfaceAndCanBeCleared)
{
    for (const auto& [name, make] : allLooks()) {
        SCOPED_TRACE(name);
        std::shared_ptr<Configuration> look = make();
        const std::shared_ptr<Configuration> reader = look; // a row holding the same look
        look->setMenuItemHeight(40);
        look->setContentWidth(200);
        look->setContentXOffset(12);
        // A negative offset is kept as given; it is not clamped to 0.
        look->setContentYOffset(-7);
        look->setPreventEvent(true);
        look->setRememberSelType(true);
        look->setHoverSelBGColor(Qt::red);
        look->setHoverSelTitleColor(Qt::green);
        EXPECT_EQ(reader->menuItemHeight(), 40);
        EXPECT_EQ(reader->contentWidth(), 200);
        EXPECT_EQ(reader->contentXOffset(), 12);
        EXPECT_EQ(reader->contentYOffset(), -7);
        EXPECT_TRUE(reader->preventEvent());
        EXPECT_TRUE(reader->rememberSelType());
        EXPECT_EQ(reader->hoverSelBGColor(), QColor(Qt::red));
        EXPECT_EQ(reader->hoverSelTitleColor(), QColor(Qt::green));
        // Setting nullopt brings the width back to unset, which is not the same as a width of 0.
        look->setContentWidth(std::nullopt);
        EXPECT_FALSE(reader->contentWidth().has_value());
    }
}

TEST(MenuConfiguration, FamilyLooks)
{
    CommonMenuConfig common;
    EXPECT_EQ(common.cornerRadius(), 2);
    EXPECT_EQ(common.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(common.contentEdgeInsets(), QMarginsF(14, 2, 4, 2));
    EXPECT_EQ(common.menuItemHeight(), 32);
    EXPECT_FALSE(common.rememberSelection());
    EXPECT_EQ(common.menuItemFont()->family(), QStringLiteral("PingFangSC-Regular"));
    EXPECT_EQ(common.menuItemFont()->pixelSize(), 12);
    // These fields are written after construction, so the getters have to read them at the time of
    // the call. Values cached by a constructor would fail the four checks below.
    common.radius = 8;
    common.presentOffset = 5;
    common.presentXOffset = -60;
    common.edgeInsets = QMarginsF(1, 2, 3, 4);
    EXPECT_EQ(common.cornerRadius(), 8);
    EXPECT_EQ(common.presentingOffset(), 5);
    EXPECT_EQ(common.presentingXOffset(), -60);
    EXPECT_EQ(common.contentEdgeInsets(), QMarginsF(1, 2, 3, 4));

    // Title and choice looks keep the rows of the common look.
    const TitleMenuConfig title;
    const SelectMenuConfig select;
    // The casts give both list entries one pointer type; without them the loop could not deduce
    // the type of the braced list.
    for (const CommonMenuConfig* look : {static_cast<const CommonMenuConfig*>(&title),
                                         static_cast<const CommonMenuConfig*>(&select)}) {
        EXPECT_EQ(look->menuItemTextColor(), QColor(Qt::black));
        EXPECT_EQ(look->menuItemHoverTextColor(), QColor(Qt::black));
        EXPECT_EQ(look->menuItemHoverBackgroundColor(), QColor(0xF8, 0xF8, 0xF8));
        EXPECT_EQ(look->titleColor(), QColor(0x98, 0x98, 0x98));
        EXPECT_EQ(look->titleFont()->pixelSize(), 12);
    }
    EXPECT_EQ(title.titleEdgeInsets(), QMarginsF(8, 8, 8, 8));
    EXPECT_EQ(select.titleEdgeInsets(), QMarginsF(36, 8, 8, 8));
    EXPECT_EQ(select.menuItemCheckmarkColor(), QColor(0x01, 0x7A, 0xFF));
    EXPECT_EQ(select.menuItemCheckmarkHeight(), 20);
    EXPECT_EQ(select.menuItemCheckmarkThikness(), 2);

    SelectMenuConfig remembering;
    EXPECT_TRUE(remembering.rememberSelection());
    // The flag is read at each call too, so switching it off works on a look that is already in
    // use.
    remembering.shouldRememberSel = false;
    EXPECT_FALSE(remembering.rememberSelection());

    SelSubMenuConfig sub;
    // No content width is set yet, and the x offset counts a missing width as 0, which leaves the
    // fixed part of -85.
    EXPECT_EQ(sub.presentingXOffset(), -85);
    // The y offset goes up by two row heights and the top inset: 2 * 32 + 2 gives -66.
    EXPECT_EQ(sub.presentingOffset(), -2 * 32 - 2);
    sub.setContentWidth(200);
    sub.setMenuItemHeight(40);
    // The x offset follows the width: 200 - 85 = 115. The y offset follows the row height: -(2 *
    // 40) - 2 = -82.
    EXPECT_EQ(sub.presentingXOffset(), 115);
    EXPECT_EQ(sub.presentingOffset(), -82);
    sub.edgeInsets.setTop(10);
    sub.presentXOffset = 999; // not read by this look
    // The inset is read live as well: -(2 * 40) - 10 = -90.
    EXPECT_EQ(sub.presentingOffset(), -90);
    EXPECT_EQ(sub.presentingXOffset(), 115);
    sub.setContentWidth(std::nullopt);
    EXPECT_EQ(sub.presentingXOffset(), -85);
    EXPECT_EQ(sub.menuItemCheckmarkColor(), QColor(Qt::black));
    EXPECT_TRUE(sub.rememberSelection());

    TimeSelConfig times;
    EXPECT_EQ(times.maximumContentHeight(), 332);
    // This look answers 332 whatever is stored through the setter, be it a smaller value or
    // nullopt. Callers cannot make its list shorter this way.
    times.setMaximumContentHeight(100);
    EXPECT_EQ(times.maximumContentHeight(), 332);
    times.setMaximumContentHeight(std::nullopt);
    EXPECT_EQ(times.maximumContentHeight(), 332);
    EXPECT_FALSE(times.appearsBelowSender());
    EXPECT_EQ(times.menuItemFont()->pixelSize(), 14);

    SubMenuConfig icons;
    EXPECT_EQ(icons.iconAlignment(), Alignment::right);
    EXPECT_EQ(icons.menuItemImageHeight(), 12);
    // Unlike SelSubMenuConfig, this look does take its x offset from the field.
    icons.presentXOffset = -80;
    EXPECT_EQ(icons.presentingXOffset(), -80);

    StatusBarMenuConfig status;
    status.presentOffset = 30; // not read by this look
    // The offset is fixed at -50, so the 30 written above has no effect.
    EXPECT_EQ(status.presentingOffset(), -50);
    EXPECT_EQ(status.menuItemImageHeight(), 34);
    EXPECT_EQ(status.separatorColor(), QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(status.separatorHorizontalPadding(), Padding::Horizontal::zero());
    EXPECT_EQ(status.menuItemHoverBackgroundColor(), QColor(0xF8, 0xF8, 0xF8));
}

TEST(MenuConfiguration, MenuFontsResolveToAnInstalledFamily)
{
    const QFont font = kitFont(QStringLiteral("PingFangSC-Regular"), 12);
    // QFontInfo reports the family that was really matched, while QFont::family() would just
    // repeat the requested name. The check after it expects a machine where the requested family
    // is not installed.
    const QString resolved = QFontInfo(font).family();
    EXPECT_FALSE(resolved.isEmpty());
    EXPECT_NE(resolved, QStringLiteral("PingFangSC-Regular"));
    // The substitution table is looked up by exact family name, so the Medium name needs an entry
    // of its own; this test asks kitFont() for Regular and Semibold only.
    EXPECT_FALSE(QFont::substitutes(QStringLiteral("PingFangSC-Medium")).isEmpty());
    // The call passes no weight, so kitFont() has to derive it from the family name: Semibold
    // gives DemiBold.
    EXPECT_EQ(kitFont(QStringLiteral("PingFangSC-Semibold"), 13).weight(), QFont::DemiBold);
}

/*
 * Supplies the fixed half of the plain menu look: constant answers that a derived look replaces by
 * overriding them. The values that can change at run time sit behind setters in the class body,
 * and the constructor only gives the two selection colours their starting values. MenuElement
 * reads some of these answers once while it builds a row and others again on each hover.
 */
#include "kit/MenuConfiguration.h"

#include "kit/KitFonts.h"
#include "kit/base/Palette.h"

namespace {

// Calibrated 76, 161, 132: the base separator and hover fill.
QColor menuConfigurationGreen() { return QColor(76, 161, 132); }

} // namespace

// Both colours come from the same blue, the fill with 0.15 as a second argument. MenuElement
// applies them only to a selected row while rememberSelType() is true.
MenuConfiguration::MenuConfiguration()
    : hoverSelBGColor_(Palette::fromRGB(0x017AFF, 0.15))
    , hoverSelTitleColor_(Palette::fromRGB(0x017AFF))
{
}

qreal MenuConfiguration::titleBottomSpace() const { return 8; }
std::optional<QFont> MenuConfiguration::titleFont() const { return kitSystemFont(18, QFont::Light); }
QColor MenuConfiguration::titleColor() const { return QColor(Qt::white); }
QMarginsF MenuConfiguration::titleEdgeInsets() const { return QMarginsF(8, 8, 8, 8); }
QColor MenuConfiguration::backgroundColor() const { return QColor(84, 181, 146); }
qreal MenuConfiguration::cornerRadius() const { return 5; }
bool MenuConfiguration::hasShadow() const { return true; }
QColor MenuConfiguration::shadowColor() const { return Palette::fromRGB(0xCBCBCB); }
bool MenuConfiguration::appearsBelowSender() const { return true; }
Position MenuConfiguration::appearancePosition() const { return Position::rightBottom; }
qreal MenuConfiguration::presentingOffset() const { return 0; }
qreal MenuConfiguration::presentingXOffset() const { return 0; }
double MenuConfiguration::animationDuration() const { return 0.15; }
// A row with a title adds 4 to the left and right values, so its content starts 8 in; a row with a
// custom view uses the 4 as it stands.
QMarginsF MenuConfiguration::contentEdgeInsets() const { return QMarginsF(4, 4, 4, 4); }
bool MenuConfiguration::hasScroller() const { return true; }
QColor MenuConfiguration::separatorColor() const { return menuConfigurationGreen(); }
qreal MenuConfiguration::separatorThickness() const { return 1; }
Padding::Horizontal MenuConfiguration::separatorHorizontalPadding() const { return {16, 16}; }
Padding::Vertical MenuConfiguration::separatorVerticlaPadding() const { return {4, 4}; }
// While this is false MenuElement creates no CheckmarkView, so the checkmark values below matter
// only to a look that overrides it.
bool MenuConfiguration::rememberSelection() const { return false; }
Alignment MenuConfiguration::textAlignment() const { return Alignment::left; }
std::optional<QFont> MenuConfiguration::menuItemFont() const { return kitSystemFont(14, QFont::Light); }
// Its own constant, not separatorColor(): a look that overrides the separator keeps this fill.
QColor MenuConfiguration::menuItemHoverBackgroundColor() const { return menuConfigurationGreen(); }
QColor MenuConfiguration::menuItemHoverTextColor() const { return QColor(Qt::black); }
QMarginsF MenuConfiguration::menuItemHoverEdgeInsets() const { return QMarginsF(0, 0, 0, 0); }
qreal MenuConfiguration::menuItemHoverCornerRadius() const { return 0; }
QColor MenuConfiguration::menuItemTextColor() const { return QColor(Qt::black); }
qreal MenuConfiguration::menuItemHorizontalSpacing() const { return 8; }
QColor MenuConfiguration::menuItemCheckmarkColor() const { return QColor(Qt::black); }
qreal MenuConfiguration::menuItemCheckmarkHeight() const { return 32; }
qreal MenuConfiguration::menuItemCheckmarkThikness() const { return 1; }
Alignment MenuConfiguration::menuItemCheckmarkAligment() const { return Alignment::left; }
Alignment MenuConfiguration::iconAlignment() const { return Alignment::left; }
// An empty value here would let each icon take the larger side of its first available size, or 16
// when it lists none.
std::optional<qreal> MenuConfiguration::menuItemImageHeight() const { return 24; }
// The tints reach mask icons only; MenuElement leaves other icons in their own colours.
std::optional<QColor> MenuConfiguration::menuItemImageTintColor() const { return QColor(Qt::white); }
std::optional<QColor> MenuConfiguration::menuItemHoverImageTintColor() const { return QColor(Qt::white); }

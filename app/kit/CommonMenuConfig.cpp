/*
 * Answers a menu's look queries with fixed colours and fonts, while the sub-menu offsets are
 * worked out from the content width, row height and top inset.
 */
#include "kit/CommonMenuConfig.h"

#include "kit/KitFonts.h"
#include "kit/base/Palette.h"

QColor CommonMenuConfig::backgroundColor() const { return Palette::fromRGB(0xFFFFFF); }
QColor CommonMenuConfig::shadowColor() const { return Palette::fromRGB(0xCBCBCB); }
std::optional<QFont> CommonMenuConfig::menuItemFont() const
{
    return kitFont(QStringLiteral("PingFangSC-Regular"), 12);
}
QColor CommonMenuConfig::menuItemTextColor() const { return QColor(Qt::black); }
QColor CommonMenuConfig::menuItemHoverTextColor() const { return QColor(Qt::black); }
QColor CommonMenuConfig::menuItemHoverBackgroundColor() const { return Palette::fromRGB(0xF8F8F8); }

QColor TitleMenuConfig::titleColor() const { return Palette::fromRGB(0x989898); }
std::optional<QFont> TitleMenuConfig::titleFont() const { return kitFont(QStringLiteral("PingFangSC-Regular"), 12); }

QColor SelectMenuConfig::menuItemCheckmarkColor() const { return Palette::fromRGB(0x017AFF); }

qreal SelSubMenuConfig::presentingXOffset() const
{
    const std::optional<qreal> width = contentWidth();
    // A content width of 200 gives 115; with no width set, the offset is -85 alone.
    return width ? *width - 85 : -85;
}

// Two rows plus the top inset, negated: rows of 30 with the default top inset of 2 give -62.
qreal SelSubMenuConfig::presentingOffset() const { return -2 * menuItemHeight() - edgeInsets.top(); }

QColor SelSubMenuConfig::menuItemCheckmarkColor() const { return QColor(Qt::black); }

std::optional<QFont> TimeSelConfig::menuItemFont() const { return kitFont(QStringLiteral("PingFangSC-Regular"), 14); }

QColor StatusBarMenuConfig::separatorColor() const { return Palette::fromRGB(0xEEEEEE); }

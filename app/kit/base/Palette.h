#pragma once

// The application's fixed colours and the hex-string colour parser. Every
// call builds a new colour; nothing is cached.

#include <QColor>
#include <QString>

#include <optional>

namespace Palette {

QColor viewBGColor();
QColor labelTextColor();
QColor whiteBGColor();
QColor lineGrayColor();
QColor btnBGColor();
QColor grayTextColor();
QColor btnPressBGColor();
QColor btnDisableBGColor();
QColor btnFocusBGColor();
QColor focusGrayColor();
QColor pressGrayColor();
QColor lightGrayColor();
QColor viewGrayBGColor();
QColor secBlackBGColor();
QColor yellowNameColor();
QColor redBGColor();
QColor hoverBGColor();
QColor tipBGColor();
QColor blackBGColor();
QColor redHoverBGColor();
QColor seletedBGColor();
QColor greenBGColor();
QColor grayPlaceTextColor();
QColor blackDisableColor();
QColor thirdBlackBGColor();
QColor blackBorderColor();
QColor grayBorderColor();
QColor yellowTextColor();
QColor lightGrayColor1();
QColor orangeColor();
QColor lighOrangeColor();

// A colour from a 24-bit RGB value (red in bits 16-23) and an alpha in [0, 1].
QColor fromRGB(quint32 rgb, qreal alpha = 1.0);

// "#RGB", "#RRGGBB" or "#AARRGGBB" (the number sign, an optional 0x, and any
// other non-alphanumeric characters at either end are ignored). Nothing when
// the trimmed text is not 3, 6 or 8 characters long; non-hex characters end
// the number, so "#GGGGGG" is opaque black.
std::optional<QColor> fromHexString(const QString& text);

} // namespace Palette

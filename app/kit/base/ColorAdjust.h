#pragma once

// Colour arithmetic shared by the widgets' hover and pressed looks.

#include <QColor>

namespace Palette {

// Each of red, green and blue lowered by `amount` (0..1), clamped at 0; the
// alpha stays.
QColor darken(const QColor& color, qreal amount);

} // namespace Palette

#include "kit/base/ColorAdjust.h"

#include <algorithm>

namespace Palette {

QColor darken(const QColor& color, qreal amount)
{
    const QColor rgb = color.toRgb();
    const auto lower = [amount](float c) { return std::clamp(c - static_cast<float>(amount), 0.0f, 1.0f); };
    return QColor::fromRgbF(lower(rgb.redF()), lower(rgb.greenF()), lower(rgb.blueF()), rgb.alphaF());
}

} // namespace Palette

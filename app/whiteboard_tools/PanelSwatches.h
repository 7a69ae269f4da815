#pragma once

// The colour swatches the panels share and the stems of their outlets.

#include "whiteboard_tools/SwatchPanel.h"

#include <QString>

#include <vector>

namespace panel_swatches {

// Pen, shape and text, in the order of their colours: the first is the
// theme colour; the swatch named "black" carries gray.
std::vector<SwatchPanel::ColorSwatch> themedColors();
// The highlighter's: painted at half opacity, two of them in another colour
// than they report; an opaque white with a grey border.
std::vector<SwatchPanel::ColorSwatch> highlightColors();
// "size1" to "size<count>".
std::vector<QString> sizeStems(int count);

} // namespace panel_swatches

/*
 * Supplies the swatch tables and size names from which the tool panels build their rows. Position
 * in a table is what counts: SwatchPanel uses it as the index into its raw colours, while the name
 * only forms the widgets' object names.
 */
#include "whiteboard_tools/PanelSwatches.h"

namespace panel_swatches {

namespace {

QColor half(const char* hex)
{
    QColor c(QString::fromLatin1(hex));
    c.setAlphaF(0.5f);
    return c;
}

} // namespace

std::vector<SwatchPanel::ColorSwatch> themedColors()
{
    // The invalid QColor() makes addColorRow show the custom icon. In a theme panel the first
    // paint is replaced by the theme's black or white.
    return {{"white", QColor("#000000")}, {"black", QColor("#939699")}, {"red", QColor("#E62222")},
            {"orange", QColor("#FF6A0D")}, {"yellow", QColor("#F7B500")}, {"cyan", QColor("#00BF50")},
            {"green", QColor("#44D7B6")}, {"blue", QColor("#006FFF")}, {"purple", QColor("#6236FF")},
            {"custom", QColor()}};
}

std::vector<SwatchPanel::ColorSwatch> highlightColors()
{
    // White stays opaque and gets a border so that it stands out on the panel's white ground.
    return {{"black", half("#000000")},  {"red", half("#FA0BEB")},   {"orange", half("#FE8700")},
            {"yellow", half("#FFFF00")}, {"green", half("#7BFC00")}, {"cyan", half("#02FFEF")},
            {"blue", half("#137AFF")},   {"purple", half("#8A51FF")},
            {"white", QColor("#FFFFFF"), QColor(0xCB, 0xCB, 0xCB), 1},
            {"custom", QColor()}};
}

std::vector<QString> sizeStems(int count)
{
    std::vector<QString> stems;
    for (int i = 1; i <= count; ++i)
        stems.push_back(QStringLiteral("size%1").arg(i));
    return stems;
}

} // namespace panel_swatches

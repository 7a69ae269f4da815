/*
 * Offers highlighter colours and sizes on a swatch panel and hands the choice to selectCallback as
 * a custom flag, colour text and raw size.
 */
#include "whiteboard_tools/HighLightPenPanel.h"

#include "whiteboard_tools/PanelSwatches.h"

#include <QPointer>

HighLightPenPanel::HighLightPenPanel(QWidget* parent) : SwatchPanel(rawValues<HighLightPenColor>(), false, parent)
{
    addColorRow(panel_swatches::highlightColors());
    // Kept for configure, which marks the preset size in it.
    sizes_ = addSizeRow(5, size_);
    finishLayout();
}

void HighLightPenPanel::configure(HighLightPenColor color, HighLightPenSize size, const QString& customColor)
{
    configureColor(int(color), customColor);
    markChoice(sizes_, size_, int(size));
}

void HighLightPenPanel::report(bool isCustom)
{
    if (selectCallback)
        selectCallback(isCustom, colorText(), rawValue(currentSize()));
}

/*
 * Builds the pen's colour, size and brush rows on SwatchPanel and passes each change on as text.
 * The base keeps the colour state, this class the size and brush indices.
 */
#include "whiteboard_tools/PenPanel.h"

#include "whiteboard_tools/PanelSwatches.h"

#include <QPointer>

PenPanel::PenPanel(QWidget* parent) : SwatchPanel(rawValues<PenColor>(), true, parent)
{
    addColorRow(panel_swatches::themedColors());
    QPointer<PenPanel> self(this);
    sizes_ = addSizeRow(5, size_);
    // The tap handler reads brushes_ when tapped, because the member is filled only after addRow
    // returns.
    brushes_ = addRow({QStringLiteral("normal"), QStringLiteral("pressure")}, 5, 2, 2, [self](int i) {
        if (self)
            self->markChoice(self->brushes_, self->brush_, i);
    });
    brushes_[0]->setImageName(QStringLiteral("icon_normal"));
    brushes_[1]->setImageName(QStringLiteral("icon_pressure"));
    finishLayout();
}

void PenPanel::configure(PenColor color, PenSize size, PenBrush brush, const QString& customColor, bool isDark)
{
    // Restoring runs selectCallback too: once each for size and brush, and once for a preset
    // colour. applyDark itself reports nothing.
    configureColor(int(color), customColor);
    markChoice(sizes_, size_, int(size));
    markChoice(brushes_, brush_, int(brush));
    applyDark(isDark);
}

void PenPanel::report(bool isCustom)
{
    if (selectCallback)
        selectCallback(isCustom, colorText(), rawValue(currentSize()), rawValue(currentBrush()));
}

#include "whiteboard_tools/PenPanel.h"

#include "whiteboard_tools/PanelSwatches.h"

#include <QPointer>

namespace {

std::vector<QString> rawColors()
{
    std::vector<QString> raws;
    for (int i = 0; i < caseCount<PenColor>(); ++i)
        raws.push_back(rawValue(PenColor(i)));
    return raws;
}

} // namespace

PenPanel::PenPanel(QWidget* parent) : SwatchPanel(rawColors(), true, parent)
{
    addColorRow(panel_swatches::themedColors());
    QPointer<PenPanel> self(this);
    sizes_ = addRow(panel_swatches::sizeStems(5), 5, 27, 20, [self](int i) {
        if (self)
            self->markChoice(self->sizes_, self->size_, i);
    });
    for (int i = 0; i < 5; ++i)
        sizes_[std::size_t(i)]->setImageName(QStringLiteral("icon_size%1").arg(i + 1));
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

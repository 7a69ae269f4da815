#include "whiteboard_tools/HighLightPenPanel.h"

#include "whiteboard_tools/PanelSwatches.h"

#include <QPointer>

namespace {

std::vector<QString> highlightRawColors()
{
    std::vector<QString> raws;
    for (int i = 0; i < caseCount<HighLightPenColor>(); ++i)
        raws.push_back(rawValue(HighLightPenColor(i)));
    return raws;
}

} // namespace

HighLightPenPanel::HighLightPenPanel(QWidget* parent) : SwatchPanel(highlightRawColors(), false, parent)
{
    addColorRow(panel_swatches::highlightColors());
    QPointer<HighLightPenPanel> self(this);
    sizes_ = addRow(panel_swatches::sizeStems(5), 5, 27, 20, [self](int i) {
        if (self)
            self->markChoice(self->sizes_, self->size_, i);
    });
    for (int i = 0; i < 5; ++i)
        sizes_[std::size_t(i)]->setImageName(QStringLiteral("icon_size%1").arg(i + 1));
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

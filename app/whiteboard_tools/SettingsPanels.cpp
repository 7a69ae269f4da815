/*
 * Gives each settings panel a fixed size, a white ground and a colour picker of its own.
 */
#include "whiteboard_tools/SettingsPanels.h"

#include "whiteboard_tools/ColorPickerPanelController.h"

// Bare panels: no swatches yet, so a restore has nothing to mark.
SettingsPanel::SettingsPanel(QWidget* parent) : QWidget(parent)
{
    setFixedSize(240, 120);
    // Without auto-fill Qt would not paint the palette's Window colour behind a plain child
    // widget.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    colorPickerPanel_ = std::make_unique<ColorPickerPanelController>();
}

// Defined here because destroying the unique_ptr needs the complete picker type, which the header
// only forward-declares.
SettingsPanel::~SettingsPanel() = default;

void PenPanel::configure(PenColor, PenSize, PenBrush, const QString&, bool) {}
void PenPanel::updateDark(bool) {}
void HighLightPenPanel::configure(HighLightPenColor, HighLightPenSize, const QString&) {}
void TextPanel::configure(TextColor, TextFontSize, const QString&, bool) {}
void TextPanel::updateDark(bool) {}
void ShapePanel::configure(ShapeColor, ShapeSize, ShapeType, ShapeStyle, const QString&, bool) {}
void ShapePanel::updateDark(bool) {}

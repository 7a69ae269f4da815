#pragma once

// The highlighter's settings: ten half-transparent colours (the last a
// custom colour from the picker) and five sizes; no theme.

#include "whiteboard_tools/SwatchPanel.h"
#include "whiteboard_tools/ToolSettings.h"

class HighLightPenPanel : public SwatchPanel {
    Q_OBJECT
public:
    explicit HighLightPenPanel(QWidget* parent = nullptr);

    std::function<void(bool isCustom, const QString& color, const QString& size)> selectCallback;

    HighLightPenColor currentColor() const { return HighLightPenColor(currentColorIndex()); }
    HighLightPenSize currentSize() const { return HighLightPenSize(size_); }

    void configure(HighLightPenColor color, HighLightPenSize size, const QString& customColor);

protected:
    void report(bool isCustom) override;

private:
    std::vector<SwatchButton*> sizes_;
    int size_ = int(HighLightPenSize::l);
};

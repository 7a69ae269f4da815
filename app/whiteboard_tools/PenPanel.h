#pragma once

// The pen's settings: ten colours (the first the theme colour, the last a
// custom colour from the picker), five sizes and two brushes.

#include "whiteboard_tools/SwatchPanel.h"
#include "whiteboard_tools/ToolSettings.h"

class PenPanel : public SwatchPanel {
    Q_OBJECT
public:
    explicit PenPanel(QWidget* parent = nullptr);

    std::function<void(bool isCustom, const QString& color, const QString& size, const QString& brush)> selectCallback;

    PenColor currentColor() const { return PenColor(currentColorIndex()); }
    PenSize currentSize() const { return PenSize(size_); }
    PenBrush currentBrush() const { return PenBrush(brush_); }

    // Restores saved settings; the theme is applied last.
    void configure(PenColor color, PenSize size, PenBrush brush, const QString& customColor, bool isDark);
    void updateDark(bool isDark) { applyDark(isDark); }

protected:
    void report(bool isCustom) override;

private:
    std::vector<SwatchButton*> sizes_;
    std::vector<SwatchButton*> brushes_;
    int size_ = int(PenSize::l);
    int brush_ = int(PenBrush::pressure);
};

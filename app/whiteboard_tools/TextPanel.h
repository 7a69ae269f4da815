#pragma once

// The text tool's settings: ten colours (the first the theme colour, the
// last a custom colour from the picker) and four text sizes.

#include "whiteboard_tools/SwatchPanel.h"
#include "whiteboard_tools/ToolSettings.h"

class TextPanel : public SwatchPanel {
    Q_OBJECT
public:
    explicit TextPanel(QWidget* parent = nullptr);

    std::function<void(bool isCustom, const QString& color, const QString& size)> selectCallback;

    TextColor currentColor() const { return TextColor(currentColorIndex()); }
    TextFontSize currentSize() const { return TextFontSize(size_); }

    void configure(TextColor color, TextFontSize size, const QString& customColor, bool isDark);
    void updateDark(bool isDark) { applyDark(isDark); }

protected:
    void report(bool isCustom) override;

private:
    std::vector<SwatchButton*> sizes_;
    int size_ = int(TextFontSize::l);
};

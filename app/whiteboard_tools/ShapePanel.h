#pragma once

// The shape tool's settings: the pen's colours and sizes, a row of lines
// and arrows, a row of closed shapes and a style row (stroke, fill,
// translucent) that is off while a line shape is chosen.

#include "whiteboard_tools/SwatchPanel.h"
#include "whiteboard_tools/ToolSettings.h"

class ShapePanel : public SwatchPanel {
    Q_OBJECT
public:
    explicit ShapePanel(QWidget* parent = nullptr);

    std::function<void(bool isCustom, const QString& color, const QString& size, const QString& shape,
                       const QString& style)>
        selectCallback;

    ShapeColor currentColor() const { return ShapeColor(currentColorIndex()); }
    ShapeSize currentSize() const { return ShapeSize(size_); }
    ShapeType currentShape() const { return ShapeType(shape_); }
    ShapeStyle currentStyle() const { return ShapeStyle(style_); }
    bool isStyleEnabled() const { return styleEnabled_; }

    // Restores saved settings: the style after the shape, the theme last.
    void configure(ShapeColor color, ShapeSize size, ShapeType shape, ShapeStyle style, const QString& customColor,
                   bool isDark);
    void updateDark(bool isDark) { applyDark(isDark); }

protected:
    void report(bool isCustom) override;

private:
    void shapeTapped(ShapeType shape);
    void styleTapped(ShapeStyle style);
    void selectShape(int shape);
    void selectStyle(int style);
    void updateShapeMark(int shape, bool selected);
    void updateStyleMark(int style, bool selected);
    void setStyleEnabled(bool enabled);

    std::vector<SwatchButton*> sizes_;
    std::vector<SwatchButton*> shapes_; // by ShapeType
    std::vector<SwatchButton*> styles_; // stroke, fill, translucent
    int size_ = int(ShapeSize::l);
    int shape_ = int(ShapeType::hollowDArrow);
    int style_ = int(ShapeStyle::stroke);
    bool styleEnabled_ = false;
};

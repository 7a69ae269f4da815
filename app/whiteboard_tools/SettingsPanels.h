/*
 * Declares four tool panels over one base widget. The base creates and owns the colour picker, and
 * the panels inherit its constructor. Each panel adds a callback slot for its owner to fill and a
 * configure call that takes the tool's saved values.
 */
#pragma once

// The settings panels of the pen, highlighter, text and shape tools. Each
// reports every choice through selectCallback and owns its custom colour
// picker; configure restores saved settings before a showing.

#include "whiteboard_tools/ToolSettings.h"

#include <QWidget>

#include <functional>
#include <memory>

// A forward declaration is enough here, since the constructor and destructor that need the full
// type are defined in the source file.
class ColorPickerPanelController;

class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanel(QWidget* parent = nullptr);
    ~SettingsPanel() override;

    // The panel keeps ownership; the pointer is valid only as long as the panel lives.
    ColorPickerPanelController* colorPickerPanel() const { return colorPickerPanel_.get(); }

protected:
    std::unique_ptr<ColorPickerPanelController> colorPickerPanel_;
};

class PenPanel : public SettingsPanel {
    Q_OBJECT
public:
    using SettingsPanel::SettingsPanel;
    // Empty until the owner assigns it, and calling an empty std::function throws, so test it
    // before a call.
    std::function<void(bool isCustom, const QString& color, const QString& size, const QString& brush)> selectCallback;
    void configure(PenColor color, PenSize size, PenBrush brush, const QString& customColor, bool isDark);
    void updateDark(bool isDark);
};

class HighLightPenPanel : public SettingsPanel {
    Q_OBJECT
public:
    using SettingsPanel::SettingsPanel;
    std::function<void(bool isCustom, const QString& color, const QString& size)> selectCallback;
    // Unlike the other three panels, this one takes no theme flag and has no updateDark.
    void configure(HighLightPenColor color, HighLightPenSize size, const QString& customColor);
};

class TextPanel : public SettingsPanel {
    Q_OBJECT
public:
    using SettingsPanel::SettingsPanel;
    std::function<void(bool isCustom, const QString& color, const QString& size)> selectCallback;
    void configure(TextColor color, TextFontSize size, const QString& customColor, bool isDark);
    void updateDark(bool isDark);
};

class ShapePanel : public SettingsPanel {
    Q_OBJECT
public:
    using SettingsPanel::SettingsPanel;
    // Carries shape and style on top of the colour and size that the other callbacks pass.
    std::function<void(bool isCustom, const QString& color, const QString& size, const QString& shape,
                       const QString& style)>
        selectCallback;
    void configure(ShapeColor color, ShapeSize size, ShapeType shape, ShapeStyle style, const QString& customColor,
                   bool isDark);
    void updateDark(bool isDark);
};

#pragma once

// The custom colour picker window of a settings panel: reports each colour
// the user picks as a colour text and keeps whether it is shown. Its owner
// hides it (and clears isShow); the controller never does.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class CompactColorPickerView;

class ColorPickerPanelController : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 246;
    static constexpr int windowHeight = 285;
    static constexpr int windowHeightLimit = 275;

    // Builds the picker window with its card, hidden.
    ColorPickerPanelController();
    // Uses `window` as the picker window (owned from now on).
    explicit ColorPickerPanelController(QWidget* window);
    ~ColorPickerPanelController() override;

    QWidget* window() const { return window_; }
    // The card with the wheel and the slider; none for a window given from outside.
    CompactColorPickerView* colorPickerView() const { return colorPickerView_; }

    std::function<void(const QString& colorText)> colorDidChange;
    bool isShow = false;

    // Top-left 20 right of the anchor's top-right corner, or centred on the
    // screen without an anchor in a window; raised, activated, isShow set.
    void show(QWidget* anchor);
    // Orders the window out and clears isShow.
    void hide();

private:
    QPointer<QWidget> window_;
    CompactColorPickerView* colorPickerView_ = nullptr;
};

#pragma once

// The custom colour picker window of a settings panel: reports each colour
// the user picks as a colour text and keeps whether it is shown. Its owner
// hides it (and clears isShow); the controller never does.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class ColorPickerPanelController : public QObject {
    Q_OBJECT
public:
    // Builds the picker window, hidden.
    ColorPickerPanelController();
    // Uses `window` as the picker window (owned from now on).
    explicit ColorPickerPanelController(QWidget* window);
    ~ColorPickerPanelController() override;

    QWidget* window() const { return window_; }

    std::function<void(const QString& colorText)> colorDidChange;
    bool isShow = false;

    // Top-left 20 right of the anchor's top-right corner, or centred on the
    // screen without an anchor in a window; raised, activated, isShow set.
    void show(QWidget* anchor);
    // Orders the window out and clears isShow.
    void hide();

private:
    QPointer<QWidget> window_;
};

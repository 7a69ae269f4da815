#pragma once

// Keeps the viewer's whiteboard overlay (a window outside the window manager,
// above every managed window) out of other applications' way: it is cut to
// its strokes where no compositor blends it, it never shows nor takes the
// pointer over the windows stacked above the meeting window, and while the
// user draws an invisible catcher takes the pointer over the rest of it for
// the pen (the overlay itself then still shows only its strokes). Off X11
// only the cut applies.

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <memory>

class DrawnShape;
class QWidget;

namespace x11 {
class InputCatcher;
class StackingWatch;
} // namespace x11

class OverlayGuard : public QObject {
public:
    // A child of `overlay`; the pointer taken while drawing goes to `target`.
    OverlayGuard(QWidget* overlay, QWidget* meetingWindow, QWidget* target);
    ~OverlayGuard() override;

    void setDrawing(bool drawing);
    bool drawing() const { return drawing_; }
    // In overlay coordinates: what the windows above the meeting window
    // cover, and what of the overlay shows.
    QRegion covered() const { return covered_; }
    QRegion shown() const;
    // In root coordinates (pixels): where the catcher takes the pointer.
    QRegion catching() const;
    // Reads the stacking again now (it is also read after each change).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deliver(int kind, int rootX, int rootY, int button, unsigned state);

    QWidget* overlay_;
    QPointer<QWidget> meeting_;
    QPointer<QWidget> target_;
    DrawnShape* shape_;
    std::unique_ptr<x11::StackingWatch> watch_;
    std::unique_ptr<x11::InputCatcher> catcher_;
    QRegion covered_;
    bool drawing_ = false;
    QTimer settle_;
};

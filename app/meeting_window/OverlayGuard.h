#pragma once

// Keeps a whiteboard overlay (a window outside the window manager, above
// every managed window) out of other windows' way: it is cut to its strokes
// where no compositor blends it, it never shows nor takes the pointer over
// the windows in front of what it lies over, and while the user draws an
// invisible catcher takes the pointer over the rest of it for the pen (the
// overlay itself then still shows only its strokes). Over a watched share
// the windows in front are those stacked above the meeting window; over the
// user's own share they are this application's windows that take input (its
// tool bar, bubbles, bars and alerts) and any window stacked above the
// overlay. Off X11 only the cut applies.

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
    Q_OBJECT
public:
    // Over a watched share: a child of `overlay`, cutting it itself; the
    // pointer taken while drawing goes to `target`.
    OverlayGuard(QWidget* overlay, QWidget* meetingWindow, QWidget* target);
    // Over the user's own share: a child of `overlay`, cut by `shape` (the
    // overlay's own).
    OverlayGuard(QWidget* overlay, DrawnShape* shape);
    ~OverlayGuard() override;

    // The guard of `overlay`, if it has one.
    static OverlayGuard* of(const QWidget* overlay);

    void setTarget(QWidget* target);
    void setDrawing(bool drawing);
    bool drawing() const { return drawing_; }
    // In overlay coordinates: what the windows in front cover, and what of
    // the overlay shows.
    QRegion covered() const { return covered_; }
    QRegion shown() const;
    // In root coordinates (pixels): where the catcher takes the pointer.
    QRegion catching() const;
    // Reads the stacking again now (it is also read after each change).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OverlayGuard(QWidget* overlay, QWidget* meetingWindow, QWidget* target, DrawnShape* shape, bool ownShare);
    void deliver(int kind, int rootX, int rootY, int button, unsigned state);
    // In root pixels: what the windows in front of the overlay cover.
    QRegion coverInFront() const;

    QWidget* overlay_;
    QPointer<QWidget> meeting_;
    // Over the user's own share (no meeting window).
    bool ownShare_;
    QPointer<QWidget> target_;
    DrawnShape* shape_;
    std::unique_ptr<x11::StackingWatch> watch_;
    std::unique_ptr<x11::InputCatcher> catcher_;
    QRegion covered_;
    bool drawing_ = false;
    QTimer settle_;
};

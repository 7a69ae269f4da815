#pragma once

// The frameless windows the meeting page lays over a share, and the X11
// window states they need: a level (above, floating, below), sticky on every
// desktop, click-through.

#include <QColor>
#include <QWidget>

class OverlayKeyWindow;

namespace FloatingWindows {

// Levels as numbers: 1000 (share bar, tool bar), 25 (overlay), 3 (floating),
// 0 (ordinary), −1 (below ordinary windows).
void setLevel(QWidget* window, int level);
int level(const QWidget* window);
// On every desktop (applied again each time the window is shown).
void setSticky(QWidget* window);
bool isSticky(const QWidget* window);
// Input passes through to what lies below. Applied on the shown window only,
// so the window is not mapped again.
void setClickThrough(QWidget* window, bool through);
bool isClickThrough(const QWidget* window);
// Hides `window` while what it serves is away (`wanted`) and shows it in
// front again when that comes back; `away` keeps whether it is hidden so.
void keepAway(QWidget* window, bool& away, bool wanted);

// The window of the annotation over the user's own share, at `rect` (root
// coordinates, fixed size) on level 25: outside the window manager (whose
// frame would take the clicks it lets through), click-through from its first
// showing, and guarded (OverlayGuard) so that it shows only its strokes where
// no compositor blends it, takes the pointer while the user draws and keeps
// clear of this application's other windows.
OverlayKeyWindow* makeShareOverlay(const QRect& rect);

} // namespace FloatingWindows

// The orange line around a shared window.
class BorderWindow : public QWidget {
public:
    BorderWindow();
    static QColor lineColor() { return QColor(0xFA, 0x9F, 0x00); }
    static constexpr double lineWidth = 3.0;
    static constexpr double cornerRadius = 10.0;
    // The ring's frame around a window: the line's width outside it on every
    // side, in whole pixels.
    static QRect frameAround(const QRectF& window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
};


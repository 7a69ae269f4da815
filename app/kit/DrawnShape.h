#pragma once

// Cuts a translucent top-level window to the pixels its content draws where
// no compositor blends its clear fill (which would paint black), and keeps it
// whole where one does; in both cases without the parts set as hidden (those
// other windows cover). Re-cut after each burst of repaints, after a resize,
// on show, and when a compositor comes or goes. GUI thread only.

#include <QObject>
#include <QRegion>
#include <QTimer>

#include <cstdint>

class QWidget;
struct xcb_connection_t;

class DrawnShape : public QObject {
public:
    // `content` is `window` or a child of it; the cutter is a child of `window`.
    DrawnShape(QWidget* window, QWidget* content);
    ~DrawnShape() override;

    // In window coordinates.
    void setHidden(const QRegion& region);
    // Cuts now, or as soon as the event loop runs again when asked from
    // inside the cutting itself; a hidden window is cut when it shows.
    void update();
    // What of the window shows, in window coordinates (the whole when it is uncut).
    QRegion region() const { return region_; }
    // The X window that shows `window` now, 0 before it has one: the toolkit
    // makes a new one when it shows a window again after some changes of its
    // flags, while the widget's own id keeps naming the first.
    static std::uint32_t nativeId(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRegion drawnRegion() const;
    void apply(std::uint32_t id);

    QWidget* window_;
    QWidget* content_;
    QRegion hidden_;
    QRegion region_;
    // The shape goes to the X window directly (a QWidget mask would also
    // drop every repaint outside it, so new strokes would never show), over
    // the toolkit's own connection: its requests reach the server after the
    // window's creation, never before it.
    xcb_connection_t* connection_ = nullptr;
    bool cutting_ = false;
    QTimer burst_;
    QTimer soon_;
};

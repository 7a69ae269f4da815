#pragma once

// Cuts a translucent top-level window to the pixels its content draws where
// no compositor blends its clear fill (which would paint black), and keeps it
// whole where one does; in both cases without the parts set as hidden (those
// other windows cover). Re-cut after each burst of repaints, on resize and
// show, and when a compositor comes or goes. GUI thread only.

#include <QObject>
#include <QRegion>
#include <QTimer>

#include <memory>

class QWidget;

namespace x11 {
class WindowShaper;
} // namespace x11

class DrawnShape : public QObject {
public:
    // `content` is `window` or a child of it; the cutter is a child of `window`.
    DrawnShape(QWidget* window, QWidget* content);
    ~DrawnShape() override;

    // In window coordinates.
    void setHidden(const QRegion& region);
    void update();
    // What of the window shows, in window coordinates (the whole when it is uncut).
    QRegion region() const { return region_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRegion drawnRegion() const;

    QWidget* window_;
    QWidget* content_;
    QRegion hidden_;
    QRegion region_;
    // The shape goes to the X window directly: a QWidget mask would also
    // drop every repaint outside it, so new strokes would never show.
    std::unique_ptr<x11::WindowShaper> shaper_;
    QTimer timer_;
};

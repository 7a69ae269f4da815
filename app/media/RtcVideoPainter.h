#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstdint>

class QPainter;
class QWidget;
class RtcVideoSink;

// Paints a picture into a rectangle keeping its aspect ratio, centred on
// black, turned by 0, 90, 180 or 270 degrees.
class RtcVideoPainter {
public:
    // Returns the picture's rectangle (empty without a picture).
    static QRect paintAspectFit(QPainter& painter, const QRect& area, const QImage& image, int rotation = 0);
    // The same, limited to `exposed` (a paint event's region), one rectangle
    // of it at a time: widgets laid over a tile make its region a set of
    // rectangles, and a picture clipped to such a set is blended span by span
    // (about ten times the cost, handed to Qt's painting threads) where one
    // plain rectangle makes it a copy of rows.
    static QRect paintAspectFit(QPainter& painter, const QRect& area, const QImage& image, int rotation,
                                const QRegion& exposed);
    // Where the picture lands inside `area`.
    static QRectF fittedRect(const QRect& area, QSizeF pictureSize);

private:
    // Paints a picture already at the target size 1:1 and the bars round
    // it and returns where the picture went; empty (nothing painted) for any
    // other size.
    static QRect paintUnscaled(QPainter& painter, const QRect& area, const QRectF& target, const QImage& image);
};

// A video widget's side of its sink: on the sink's frame event it repaints
// only where the picture lies (the bars round it and widgets laid over the
// widget are left alone) and only for a frame it has not painted; its paint
// shows the oldest frame it has not shown yet. GUI thread only.
class RtcShownFrame {
public:
    // For RtcVideoSink::frameEvent.
    void frameArrived(QWidget& widget, RtcVideoSink& sink);
    // In paintEvent: paints the sink's next picture (see nextImage)
    // aspect-fit on black into `exposed` and returns it; `fresh` tells whether it is a frame
    // shown for the first time.
    QImage paint(QPainter& painter, const QWidget& widget, RtcVideoSink& sink, int rotation,
                 const QRegion& exposed, bool* fresh = nullptr);
    // Distinct frames painted so far.
    int framesPainted() const { return painted_; }

private:
    std::uint64_t shown_ = 0;
    QSize size_;  // of the painted picture
    QRect placed_; // where it went
    bool asked_ = false; // a repaint for a new frame is due
    int painted_ = 0;
};

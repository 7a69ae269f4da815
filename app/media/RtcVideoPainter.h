#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

class QPainter;

// Paints a picture into a rectangle keeping its aspect ratio, centred on
// black, turned by 0, 90, 180 or 270 degrees.
class RtcVideoPainter {
public:
    static void paintAspectFit(QPainter& painter, const QRect& area, const QImage& image, int rotation = 0);
    // The same, limited to `exposed` (a paint event's region), one rectangle
    // of it at a time: widgets laid over a tile make its region a set of
    // rectangles, and a picture clipped to such a set is blended span by span
    // (about ten times the cost, handed to Qt's painting threads) where one
    // plain rectangle makes it a copy of rows.
    static void paintAspectFit(QPainter& painter, const QRect& area, const QImage& image, int rotation,
                               const QRegion& exposed);
    // Where the picture lands inside `area`.
    static QRectF fittedRect(const QRect& area, QSizeF pictureSize);

private:
    // Paints a picture already at the target size 1:1 and the bars round
    // it; false (nothing painted) for any other size.
    static bool paintUnscaled(QPainter& painter, const QRect& area, const QRectF& target, const QImage& image);
};

#pragma once

// Maps a point of a room device's coordinate space into the shared area.

#include <QPointF>
#include <QRectF>

#include <optional>

class ScreenPointConverter {
public:
    // A size of 1 or less counts as 1, so the point itself is the fraction.
    // None (the touch is dropped) when the size is not positive and finite,
    // the point lies outside the sender's space or the target is empty; the
    // result is kept inside `targetRect`.
    static std::optional<QPointF> convert(double x, double y, double remoteWidth, double remoteHeight,
                                          const QRectF& targetRect);
};

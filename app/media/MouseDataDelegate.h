#pragma once

#include <QByteArray>
#include <QPointF>
#include <QSizeF>

// Receives the remote cursor. Points are in the coordinates of the shared
// picture with y growing upward: the point is the bottom-left corner of the
// cursor picture. A painter with y growing downward draws the picture's top
// edge at mappedHeight - y - pictureHeight. Calls come from the cursor
// handler's queue.
class MouseDataDelegate {
public:
    virtual ~MouseDataDelegate() = default;

    // `pngData`: the cursor picture, at most 512 by 512 pixels; decode it with
    // MouseDataHandler::cursorImage.
    virtual void updateCursorWithImageData(const QByteArray& pngData, QPointF position, QSizeF size)
    {
        (void)pngData;
        (void)position;
        (void)size;
    }
    virtual void updateCursorWithPosition(QPointF position) { (void)position; }
};

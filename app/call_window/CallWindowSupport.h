#pragma once

// Small rules of the call window that need no widgets: the clock text, the
// device menu's size, the fit of the peer's video and the level throttle.

#include "runtime/Clock.h"

#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

// "00:59", "59:59", "1:00:00", "10:00:00".
QString callClockText(qint64 elapsedSeconds);

// The first of the longest names (by length); empty without names.
QString longestMenuName(const QStringList& names);
// Width = measured + 50 within [210, 400]; height = rows x 24 + 20, at most 600.
QSize deviceMenuSize(int rows, qreal longestNameWidth);

// The scale that fits `video` into `bounds`: the smaller ratio (the width
// ratio when the height one is no number); 0 without a video size.
qreal fitScale(const QSizeF& bounds, const QSizeF& video);

// Passes the first value at once; values within the next window are held and
// only the latest follows when the window is over.
class LevelThrottle {
public:
    LevelThrottle(rt::Millis window, QObject* context, std::function<void(qint32)> sink);
    ~LevelThrottle();
    void push(qint32 level);

private:
    void windowOver();

    rt::Millis window_;
    QObject* context_;
    std::function<void(qint32)> sink_;
    std::optional<qint32> pending_;
    rt::TimerHandle timer_;
    bool open_ = false;
};

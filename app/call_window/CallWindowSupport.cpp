/*
 * Computes the call window's clock text, device menu size and video scale as plain functions, and
 * limits how often level values reach a sink.
 */
#include "call_window/CallWindowSupport.h"

#include <algorithm>
#include <cmath>

QString callClockText(qint64 elapsedSeconds)
{
    // Negative times count as zero. For 3725 seconds the minutes are 62 % 60 = 2, giving "02:05",
    // and the hour is put in front for "1:02:05".
    const qint64 elapsed = std::max<qint64>(0, elapsedSeconds);
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString text = two((elapsed / 60) % 60) + QLatin1Char(':') + two(elapsed % 60);
    if (elapsed >= 3600)
        text.prepend(QString::number(elapsed / 3600) + QLatin1Char(':'));
    return text;
}

QString longestMenuName(const QStringList& names)
{
    QString longest;
    for (const QString& name : names)
        if (name.size() > longest.size())
            longest = name;
    return longest;
}

QSize deviceMenuSize(int rows, qreal longestNameWidth)
{
    const int width = std::clamp(int(std::ceil(longestNameWidth)) + 50, 210, 400);
    const int height = std::min(rows * 24 + 20, 600);
    return {width, height};
}

qreal fitScale(const QSizeF& bounds, const QSizeF& video)
{
    // Keeps the divisions below from dividing by zero.
    if (video.width() <= 0 || video.height() <= 0)
        return 0;
    const qreal w = bounds.width() / video.width();
    const qreal h = bounds.height() / video.height();
    if (std::isnan(h))
        return w;
    return std::min(w, h);
}

LevelThrottle::LevelThrottle(rt::Millis window, QObject* context, std::function<void(qint32)> sink)
    : window_(window), context_(context), sink_(std::move(sink))
{
}

// The timer's callback captures this, so it must not outlive the throttle.
LevelThrottle::~LevelThrottle() { timer_.cancel(); }

void LevelThrottle::push(qint32 level)
{
    if (open_) {
        pending_ = level;
        return;
    }
    // The window opens before the sink runs, so a sink that pushes again has its value held
    // instead of recursing. Pushing 3, 5 and 7 within one window delivers 3 at once and 7 at its
    // end.
    open_ = true;
    timer_ = rt::after(window_, context_, [this] { windowOver(); });
    sink_(level);
}

void LevelThrottle::windowOver()
{
    open_ = false;
    if (!pending_)
        return;
    const qint32 level = *pending_;
    pending_.reset();
    // The held value opens the next window, so a steady stream keeps one
    // update per window.
    push(level);
}

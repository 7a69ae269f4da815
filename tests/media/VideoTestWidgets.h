#pragma once

// Frames that carry a number in their picture, and widgets that record what
// they were sent and what they painted.

#include "media/RtcVideoPainter.h"
#include "media/RtcVideoSink.h"

#include "webrtc/VideoFrame.h"

#include <QColor>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace videotest {

inline rtc::VideoFrame solidFrame(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    rtc::VideoFrame frame;
    frame.buffer = rtc::VideoFrameBuffer::fromImage(image);
    return frame;
}

// A 64x36 frame whose picture carries its number (red + 256 green).
inline rtc::VideoFrame numberedFrame(int number)
{
    return solidFrame(64, 36, QColor(number % 256, number / 256, 0));
}

inline int numberShown(const QImage& picture)
{
    const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return c.red() + 256 * c.green();
}

// Counts the events a widget receives, by type.
class EventCount final : public QObject {
public:
    explicit EventCount(QObject* watched) { watched->installEventFilter(this); }
    int of(QEvent::Type type) const { return counts.value(type); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        ++counts[event->type()];
        return false;
    }

private:
    QHash<QEvent::Type, int> counts;
};

// A video widget that writes down what each paint showed.
class PaintLog final : public QWidget {
public:
    explicit PaintLog(std::shared_ptr<RtcVideoSink> s, QWidget* parent = nullptr) : QWidget(parent), sink(std::move(s))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        sink->setWidget(this);
    }
    ~PaintLog() override { sink->setWidget(nullptr); }

    struct Paint {
        int number; // 0: no picture
        bool fresh;
    };
    // The number of the last picture painted, 0 for none.
    int lastShown() const { return paints.empty() ? 0 : paints.back().number; }

    std::vector<Paint> paints;
    std::shared_ptr<RtcVideoSink> sink;
    RtcShownFrame shown;
    std::function<void()> afterFrameEvent; // runs after each frame event
    std::function<void()> afterPaint;      // and after each paint

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == RtcVideoSink::frameEvent()) {
            shown.frameArrived(*this, *sink);
            if (afterFrameEvent)
                afterFrameEvent();
            return true;
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        bool fresh = false;
        const QImage picture = shown.paint(painter, *this, *sink, 0, event->region(), &fresh);
        paints.push_back({picture.isNull() ? 0 : numberShown(picture), fresh});
        if (afterPaint)
            afterPaint();
    }
};

} // namespace videotest

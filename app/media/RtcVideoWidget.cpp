#include "media/RtcVideoWidget.h"

#include "media/RtcVideoPainter.h"
#include "media/RtcVideoSink.h"
#include "media/TimingReport.h"

#include "core/Log.h"
#include "surface/FrameStamp.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <string>

RtcVideoWidget::RtcVideoWidget(std::shared_ptr<RtcVideoSink> sink, QWidget* parent)
    : QWidget(parent), sink_(std::move(sink))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setProperty(framePaintedProperty, false);
    sink_->setWidget(this);
}

RtcVideoWidget::~RtcVideoWidget()
{
    sink_->setWidget(nullptr);
}

namespace {

// With timing lines on, the running count of painted video frames (all
// widgets) is printed about once a second, for a benchmark to line up with
// its CPU windows, with how old the stamped pictures among them were when
// painted. GUI thread only.
void countPaintedFrame(const QImage& image)
{
    if (!timing::enabled())
        return;
    static long long painted = 0;
    static double lastPrint = 0;
    static std::string delays;
    ++painted;
    if (image.depth() == 32) {
        if (const auto stamp = surface::readFrameStamp(image.constBits(), image.width(), image.height(),
                                                       int(image.bytesPerLine()), 4, 1)) {
            const std::uint32_t age = surface::frameStampNowMs() - *stamp;
            if (age < 10000)
                delays += (delays.empty() ? " delays " : ",") + std::to_string(age);
        }
    }
    const double now = timing::monotonicMs();
    if (now - lastPrint < 1000)
        return;
    lastPrint = now;
    std::printf("video frames painted %lld at monotonic %.3f ms%s\n", painted, now, delays.c_str());
    std::fflush(stdout);
    delays.clear();
}

} // namespace

void RtcVideoWidget::resizeEvent(QResizeEvent*)
{
    // The decoder scales to this, so that painting is a plain copy.
    const qreal ratio = devicePixelRatioF();
    sink_->setWantedSize(QSize(qRound(width() * ratio), qRound(height() * ratio)));
}

void RtcVideoWidget::deleteWhenOrphaned()
{
    deleteWhenOrphaned_ = true;
    if (!parent())
        deleteLater();
}

bool RtcVideoWidget::event(QEvent* event)
{
    if (event->type() == RtcVideoSink::frameEvent()) {
        shown_.frameArrived(*this, *sink_);
        return true;
    }
    if (event->type() == QEvent::ParentChange && deleteWhenOrphaned_ && !parent()) {
        // Taken out of a tile that nobody hands it to again: checked on the
        // next turn, so a move from one parent to another keeps it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!parent())
                    deleteLater();
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void RtcVideoWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    bool fresh = false;
    const QImage image = shown_.paint(painter, *this, *sink_, 0, event->region(), &fresh);
    if (fresh)
        countPaintedFrame(image);
    if (!framePainted_ && !image.isNull()) {
        // Once per widget, with the system's monotonic clock, so that a
        // benchmark can line it up with its own time stamps.
        framePainted_ = true;
        // After this paint: watchers may show or hide widgets round it.
        QMetaObject::invokeMethod(
            this, [this] { setProperty(framePaintedProperty, true); }, Qt::QueuedConnection);
        // Printed as well: the log file is written in batches.
        const QString line = QStringLiteral("first video frame painted %1x%2 in \"%3\" at monotonic %4 ms")
                                 .arg(image.width())
                                 .arg(image.height())
                                 .arg(window()->windowTitle())
                                 .arg(timing::monotonicMs(), 0, 'f', 3);
        logInfo(line);
        if (timing::enabled()) {
            std::printf("%s\n", line.toUtf8().constData());
            std::fflush(stdout);
        } else {
            Log::console(line);
        }
    }
}

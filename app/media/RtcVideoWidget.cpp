#include "media/RtcVideoWidget.h"

#include "media/RtcVideoPainter.h"
#include "media/RtcVideoSink.h"

#include "core/Log.h"

#include <QPainter>

#include <cstdio>
#include <ctime>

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

void RtcVideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage image = sink_->currentImage();
    RtcVideoPainter::paintAspectFit(painter, rect(), image);
    if (!framePainted_ && !image.isNull()) {
        // Once per widget, with the system's monotonic clock, so that a
        // benchmark can line it up with its own time stamps.
        framePainted_ = true;
        // After this paint: watchers may show or hide widgets round it.
        QMetaObject::invokeMethod(
            this, [this] { setProperty(framePaintedProperty, true); }, Qt::QueuedConnection);
        // Printed as well: the log file is written in batches.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const QString line = QStringLiteral("first video frame painted %1x%2 in \"%3\" at monotonic %4 ms")
                                 .arg(image.width())
                                 .arg(image.height())
                                 .arg(window()->windowTitle())
                                 .arg(double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, 0, 'f', 3);
        logInfo(line);
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
}

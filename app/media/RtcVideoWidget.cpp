#include "media/RtcVideoWidget.h"

#include "media/RtcVideoPainter.h"
#include "media/RtcVideoSink.h"

#include <QPainter>

RtcVideoWidget::RtcVideoWidget(std::shared_ptr<RtcVideoSink> sink, QWidget* parent)
    : QWidget(parent), sink_(std::move(sink))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    sink_->setWidget(this);
}

RtcVideoWidget::~RtcVideoWidget()
{
    sink_->setWidget(nullptr);
}

void RtcVideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    RtcVideoPainter::paintAspectFit(painter, rect(), sink_->currentImage());
}

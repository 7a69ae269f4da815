#include "media/RtcCameraPreviewView.h"

#include "media/RtcVideoPainter.h"
#include "media/RtcVideoSink.h"

#include "webrtc/VideoSource.h"

#include <QPaintEvent>
#include <QPainter>

RtcCameraPreviewView::RtcCameraPreviewView(QWidget* parent)
    : QWidget(parent), sink_(std::make_shared<RtcVideoSink>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    sink_->setWidget(this);
}

RtcCameraPreviewView::~RtcCameraPreviewView()
{
    setCaptureSession(nullptr);
    sink_->setWidget(nullptr);
}

void RtcCameraPreviewView::setCaptureSession(std::shared_ptr<rtc::VideoSource> session)
{
    std::shared_ptr<rtc::VideoSource> old;
    int oldId = 0;
    {
        std::lock_guard lock(mutex_);
        if (session == session_)
            return;
        old = std::move(session_);
        oldId = sinkId_;
        session_ = session;
        sinkId_ = 0;
        if (session_) {
            std::weak_ptr<RtcVideoSink> weak = sink_;
            sinkId_ = session_->addSink([weak](const rtc::VideoFrame& frame) {
                if (auto s = weak.lock())
                    s->renderFitted(frame);
            });
        }
    }
    if (old && oldId)
        old->removeSink(oldId);
    if (!session)
        sink_->renderFrame(nullptr);
}

std::shared_ptr<rtc::VideoSource> RtcCameraPreviewView::captureSession() const
{
    std::lock_guard lock(mutex_);
    return session_;
}

void RtcCameraPreviewView::setupOritation(int orientation)
{
    int degrees = 0;
    switch (orientation) {
    case Portrait: degrees = 90; break;
    case PortraitUpsideDown: degrees = 270; break;
    case LandscapeLeft: degrees = 180; break;
    default: degrees = 0; break;
    }
    rotation_ = degrees;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateWantedSize();
            update();
        },
        Qt::QueuedConnection);
}

int RtcCameraPreviewView::rotation() const
{
    return rotation_.load();
}

QImage RtcCameraPreviewView::currentImage() const
{
    return sink_->currentImage();
}

void RtcCameraPreviewView::updateWantedSize()
{
    if (!isVisible()) {
        sink_->setWantedSize(QSize()); // kept as captured, converted only if ever painted
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QSize wanted(qRound(width() * ratio), qRound(height() * ratio));
    const int degrees = rotation_.load();
    if (degrees == 90 || degrees == 270)
        wanted.transpose();
    sink_->setWantedSize(wanted);
}

void RtcCameraPreviewView::resizeEvent(QResizeEvent*)
{
    updateWantedSize();
}

void RtcCameraPreviewView::showEvent(QShowEvent*)
{
    updateWantedSize();
}

void RtcCameraPreviewView::hideEvent(QHideEvent*)
{
    sink_->setWantedSize(QSize());
}

bool RtcCameraPreviewView::event(QEvent* event)
{
    if (event->type() == RtcVideoSink::frameEvent()) {
        shown_.frameArrived(*this, *sink_);
        return true;
    }
    return QWidget::event(event);
}

void RtcCameraPreviewView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    shown_.paint(painter, *this, *sink_, rotation_.load(), event->region());
}

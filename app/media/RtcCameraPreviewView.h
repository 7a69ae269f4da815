#pragma once

#include "media/RtcVideoPainter.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

class RtcVideoSink;

namespace rtc {
class VideoSource;
}

// Shows the local camera picture straight from the capture source,
// aspect-fit on black. While shown, frames are scaled to the view on the
// capture thread and painted pixel for pixel.
class RtcCameraPreviewView final : public QWidget {
    Q_OBJECT
public:
    // The capture orientations: the picture is turned to match.
    enum Orientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

    explicit RtcCameraPreviewView(QWidget* parent = nullptr);
    ~RtcCameraPreviewView() override;

    // Any thread. The same source again changes nothing; nullptr detaches.
    void setCaptureSession(std::shared_ptr<rtc::VideoSource> session);
    std::shared_ptr<rtc::VideoSource> captureSession() const;

    void setupOritation(int orientation);
    int rotation() const;

    QImage currentImage() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // GUI thread: the size frames are scaled to, turned with the picture.
    void updateWantedSize();

    std::shared_ptr<RtcVideoSink> sink_;
    RtcShownFrame shown_;
    mutable std::mutex mutex_;
    std::shared_ptr<rtc::VideoSource> session_;
    int sinkId_ = 0;
    std::atomic<int> rotation_{0};
};

#pragma once

#include "webrtc/VideoRenderer.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

// Thread-safe receiver of a track's frames: keeps the latest picture and asks
// its widget, if any, to repaint on the GUI thread.
class RtcVideoSink final : public rtc::VideoRenderer {
public:
    using SizeListener = std::function<void(QSize)>;

    void setSize(int width, int height) override;
    void renderFrame(const rtc::VideoFrame* frame) override;

    // Called on the thread that reports the size (an engine thread).
    void setSizeListener(SizeListener listener);
    void setWidget(QWidget* widget);

    QImage currentImage() const;
    QSize frameSize() const;
    int framesRendered() const { return frames_.load(); }

private:
    void scheduleRepaint();

    mutable std::mutex mutex_;
    QImage image_;
    QSize size_;
    SizeListener sizeListener_;
    QPointer<QWidget> widget_;
    std::atomic<int> frames_{0};
    std::atomic<bool> repaintPending_{false};
};

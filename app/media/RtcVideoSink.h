#pragma once

#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

// Thread-safe receiver of a track's frames: keeps the latest frame as it came
// (no conversion on the engine thread) and asks its widget, if any, to
// repaint on the GUI thread, where the frame becomes a picture; or, through
// renderFitted, keeps it as a picture already fitted to the widget.
class RtcVideoSink final : public rtc::VideoRenderer {
public:
    using SizeListener = std::function<void(QSize)>;

    void setSize(int width, int height) override;
    void renderFrame(const rtc::VideoFrame* frame) override;
    rtc::FrameSize wantedSize() const override;
    // Any thread: with a wanted size, the frame becomes a picture fitted to
    // it right here, so that the widget paints it without scaling; without
    // one, it is kept as it came, as by renderFrame.
    void renderFitted(const rtc::VideoFrame& frame);
    // The widget's size in device pixels: frames are best scaled to it
    // before they arrive. Empty for frames as decoded.
    void setWantedSize(QSize size);

    // Called on the thread that reports the size (an engine thread).
    void setSizeListener(SizeListener listener);
    void setWidget(QWidget* widget);

    // The latest frame as a picture, converted on first use.
    QImage currentImage() const;
    // Frames turned into pictures so far.
    int imagesConverted() const { return conversions_.load(); }
    QSize frameSize() const;
    int framesRendered() const { return frames_.load(); }

private:
    void scheduleRepaint();

    mutable std::mutex mutex_;
    rtc::VideoFrame frame_;
    mutable QImage image_; // of frame_, once asked for
    mutable bool imageCurrent_ = true;
    mutable std::atomic<int> conversions_{0};
    QSize size_;
    SizeListener sizeListener_;
    QPointer<QWidget> widget_;
    std::atomic<int> frames_{0};
    std::atomic<bool> repaintPending_{false};
    QSize wanted_;
};

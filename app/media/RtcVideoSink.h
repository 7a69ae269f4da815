#pragma once

#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"

#include "runtime/Clock.h"

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// Thread-safe receiver of a track's frames: keeps the latest frame as it came
// (no conversion on the engine thread) and tells its widget, if any, on the
// GUI thread, where the frame becomes a picture; or, through renderFitted,
// keeps it as a picture already fitted to the widget. Besides the newest
// frame up to 30 older frames (16 MiB of pictures, at least two) that no
// paint has taken yet wait their turn, so that paints that come late (a busy
// machine) still show every frame, one pass after the other; a frame further
// behind is dropped.
//
// Widgets are told in display passes, at most one per refresh interval for
// all sinks together, so that the widgets of one window with new frames
// paint and flush at once: a frame after a quiet interval is passed on at
// once, frames that follow within the interval wait for the next pass.
class RtcVideoSink final : public rtc::VideoRenderer {
public:
    using SizeListener = std::function<void(QSize)>;

    // Sent to the widget in the display pass after a frame arrives; one per
    // pass however many frames came. The widget answers it with
    // takeFrameEvent.
    static QEvent::Type frameEvent();
    // The shortest time between two display passes.
    static constexpr rt::Millis passInterval{16};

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
    // The widget that gets frameEvent. Its destructor sets nullptr: a pass
    // due then leaves it alone.
    void setWidget(QWidget* widget);

    // GUI thread, for frameEvent: lets the next frame ask for a pass and, when
    // a frame newer than number `shown` waits, gives the size of its picture
    // (empty for no picture).
    std::optional<QSize> takeFrameEvent(std::uint64_t shown);

    // The latest frame as a picture, converted on first use; with `number`,
    // the frame's number too (counted from 1, every frame or clearing).
    QImage currentImage(std::uint64_t* number = nullptr) const;
    // GUI thread, for a paint: the oldest frame newer than number `shown`
    // (the newest when none is newer), as currentImage. A frame still
    // waiting after it asks for another pass.
    QImage nextImage(std::uint64_t shown, std::uint64_t* number);
    // Frames turned into pictures so far.
    int imagesConverted() const { return conversions_.load(); }
    QSize frameSize() const;
    int framesRendered() const { return frames_.load(); }

private:
    // One frame as it came, or its picture.
    struct Entry {
        rtc::VideoFrame frame;
        QImage image; // of frame, once asked for
        bool imageCurrent = true;
        std::uint64_t number = 0;
    };

    void announceFrame();
    // Stores the new latest frame; the one it replaces waits when no paint took it.
    void store(Entry entry);
    // The picture of `entry` (latest_ or one waiting), converted outside the lock.
    QImage pictureOf(std::unique_lock<std::mutex>& lock, const Entry& entry) const;

    mutable std::mutex mutex_;
    mutable Entry latest_;
    mutable std::deque<Entry> waiting_; // older, not yet taken by a paint; oldest first
    std::uint64_t taken_ = 0;           // the newest frame a paint took
    mutable std::atomic<int> conversions_{0};
    QSize size_;
    SizeListener sizeListener_;
    QPointer<QWidget> widget_;
    std::uint64_t number_ = 0; // of latest_
    std::atomic<int> frames_{0};
    std::atomic<bool> eventPosted_{false}; // waiting for a pass
    QSize wanted_;
};

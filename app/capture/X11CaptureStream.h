#pragma once

#include "capture/CaptureStream.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace xcbsupport {
class Connection;
}

// A capture stream of an X display on its own connection and thread. A
// window is read from the Composite pixmap of its window-manager frame, so
// it is captured whole even when covered; a display is put together from
// the pixmaps of every other top-level, leaving out the windows of the
// excluded processes, over its monitor as the screens are now (a new
// resolution gives frames of the new size). DAMAGE decides whether a tick
// gives a complete frame or an idle one. Losing the window (unmapped,
// destroyed, or its pixmap or image refused) ends the stream with
// NoCaptureSource.
class X11CaptureStream final : public CaptureStream {
public:
    static CaptureStreamFactory factory(QString display);

    X11CaptureStream(const QString& display, CaptureFilter filter, CaptureConfiguration configuration,
                     std::weak_ptr<CaptureStreamOutput> delegate);
    ~X11CaptureStream() override;

    std::optional<CaptureError> addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, StreamOutputType type,
                                                rt::SerialQueue* queue) override;
    std::optional<CaptureError> removeStreamOutput(StreamOutputType type) override;
    void startCapture() override;
    std::optional<CaptureError> stopCapture() override;
    std::optional<CaptureError> updateConfiguration(const CaptureConfiguration& configuration) override;
    std::optional<CaptureError> updateContentFilter(const CaptureFilter& filter) override;

private:
    struct Target;
    void run();
    // Sets up the target on the capture thread; an error when it is gone.
    std::optional<CaptureError> attach(Target& target, const CaptureFilter& filter);
    void detach(Target& target);
    // Reads pending events; an error when the window was lost.
    std::optional<CaptureError> drainEvents(Target& target);
    std::optional<CaptureError> grab(Target& target, ScreenSample& sample);
    // False when the frame was dropped (every buffer still in use).
    bool deliver(const ScreenSample& sample);
    void fail(const CaptureError& error);

    const QString display_;
    std::unique_ptr<xcbsupport::Connection> connection_;
    const std::weak_ptr<CaptureStreamOutput> delegate_;

    std::mutex mutex_;
    std::condition_variable wake_;
    CaptureFilter filter_;
    CaptureConfiguration configuration_;
    bool filterChanged_ = false;
    bool stopRequested_ = false;
    std::shared_ptr<CaptureStreamOutput> screenOutput_;
    rt::SerialQueue* screenQueue_ = nullptr;
    std::shared_ptr<CaptureStreamOutput> audioOutput_;
    rt::SerialQueue* audioQueue_ = nullptr;
    std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);

    std::thread thread_;
};

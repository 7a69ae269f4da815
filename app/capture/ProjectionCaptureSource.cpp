/*
 * Runs a capture of one window or one display and feeds its frames to a sink from a thread of its
 * own. Starting picks the source from the current shareable content, has the engine open a
 * sequence for it, and hands that sequence to the frame loop. The loop sends the frames it takes,
 * repeats the last one while the picture stands still, and returns when the sequence ends.
 * Stopping ends the sequence through the engine and then joins the loop, so the sink must not call
 * start or stop.
 */
#include "capture/ProjectionCaptureSource.h"

#include "capture/CaptureEngine.h"
#include "capture/X11WindowServer.h"
#include "runtime/Clock.h"
#include "webrtc/VideoFrame.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcProjectionCapture, "zt.projection.capture")
}

ProjectionCaptureSource::ProjectionCaptureSource(std::shared_ptr<WindowServer> windowServer,
                                                 CaptureStreamFactory streamFactory)
    : windowServer_(windowServer ? std::move(windowServer) : std::make_shared<X11WindowServer>()),
      engine_(std::make_unique<CaptureEngine>(std::move(streamFactory)))
{
}

ProjectionCaptureSource::~ProjectionCaptureSource() { stop(); }

bool ProjectionCaptureSource::start(std::int64_t windowId, const QString& screenName, FrameSink sink)
{
    // Called outside the guard, because stop takes the same mutex. It also joins a loop that ended
    // by itself: assigning to a thread still joinable would terminate the process.
    stop();
    std::lock_guard guard(mutex_);
    QString error;
    const auto content = windowServer_->shareableContent(&error);
    if (!content) {
        qCWarning(lcProjectionCapture) << "no shareable content:" << error;
        return false;
    }
    CaptureFilter filter;
    CaptureConfiguration configuration;
    configuration.minimumFrameInterval = 1.0 / 30.0;
    if (windowId != 0) {
        const auto window = std::find_if(content->windows.begin(), content->windows.end(),
                                         [windowId](const ShareableWindow& w) { return w.windowID == windowId; });
        if (window == content->windows.end()) {
            qCWarning(lcProjectionCapture) << "no window" << windowId;
            return false;
        }
        filter.type = CaptureType::window;
        filter.window = *window;
        // At least 2 × 2, with fractions cut off: a frame 801.5 wide gives 801.
        configuration.width = std::max(2, int(window->frame.width()));
        configuration.height = std::max(2, int(window->frame.height()));
    } else {
        if (content->displays.empty())
            return false;
        auto display = content->displays.begin();
        bool named = false;
        // Only a decimal number picks a display: "42" looks for displayID 42. Other text, or a
        // number no display has, ends up with the first one.
        const std::uint32_t wanted = screenName.toUInt(&named);
        if (named)
            display = std::find_if(content->displays.begin(), content->displays.end(),
                                   [wanted](const ShareableDisplay& d) { return d.displayID == wanted; });
        if (display == content->displays.end())
            display = content->displays.begin();
        filter.type = CaptureType::display;
        filter.display = *display;
        // This program's windows stay out of the projected screen.
        const std::int32_t ownPid = std::int32_t(::getpid());
        for (const auto& app : content->applications)
            if (app.processID == ownPid)
                filter.excludedApplications.push_back(app);
        // When the content lists no entry for this process, one is made from its name and pid, so
        // the filter carries the exclusion all the same.
        if (filter.excludedApplications.empty())
            filter.excludedApplications.push_back(
                {QCoreApplication::applicationName().toLower(), QCoreApplication::applicationName(), ownPid});
        configuration.width = display->width;
        configuration.height = display->height;
    }
    CaptureSequence sequence = engine_->startCapture(configuration, filter);
    frameLoop_ = std::thread([sequence, sink = std::move(sink)] {
        // A picture that does not change is captured once. That frame can be
        // gone before the device's link is up, so it goes again after a
        // while without a new one, as a shared screen's does.
        std::shared_ptr<const rtc::VideoFrameBuffer> last;
        auto sentAt = std::chrono::steady_clock::now();
        const auto send = [&](const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer) {
            rtc::VideoFrame frame;
            frame.buffer = buffer;
            frame.timestampNs =
                std::chrono::duration_cast<std::chrono::nanoseconds>(rt::monotonicNow().time_since_epoch()).count();
            // Taken before the sink runs, so time spent in the sink counts towards the resend
            // delay.
            sentAt = std::chrono::steady_clock::now();
            sink(frame);
        };
        for (;;) {
            const auto next = sequence.next(kSameFrameResendCheck);
            if (next.step == CaptureSequence::Step::item && next.item.kind == CaptureData::Kind::video &&
                next.item.video) {
                last = next.item.video;
                send(last);
            } else if (next.step == CaptureSequence::Step::item || next.step == CaptureSequence::Step::timedOut) {
                // Audio items come here too, so they cannot hold up a resend. With a frame sent at
                // 0 ms and nothing after it, the wait ends near 100 ms, too early, and again near
                // 200 ms, when the frame goes out with a new timestamp.
                if (last && std::chrono::steady_clock::now() - sentAt >= kSameFrameResendAfter)
                    send(last);
            } else {
                return;
            }
        }
    });
    return true;
}

void ProjectionCaptureSource::stop()
{
    std::lock_guard guard(mutex_);
    if (!frameLoop_.joinable())
        return;
    // Ends the sequence, which ends the frame loop.
    engine_->stopCapture();
    frameLoop_.join();
}

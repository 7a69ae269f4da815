// Screen sharing through the facade: each operation goes to the manager of
// the call in progress; pausing, smoothness and the end of a share also
// steer the capture path in use.

#include "rtc/RTCClient.h"

#include "rtc/RtcManagerPort.h"
#include "rtc/RtcRoomManagerPort.h"
#include "rtc/ScreenCapturePath.h"

#include "runtime/MainThread.h"

#include <variant>

namespace {

// Routes each screen-share operation by two choices made at the start: the call type picks the
// meeting manager or the direct-call manager, and the capture path picks the recorder or the
// manager's own capture. Starting, switching and resuming depend on the call type alone.
// Smoothness, pausing and ending also look at the capture path, and on the recorder path they
// reach the recorder whatever the call type is. Ending a share there finishes later, in a task
// posted to the main thread. A direct desktop share sets the call type itself, so that later
// operations find the right manager.
template <class... Ts> struct ShareCases : Ts... {
    using Ts::operator()...;
};
template <class... Ts> ShareCases(Ts...) -> ShareCases<Ts...>;

} // namespace

void RTCClient::operateScreenShare(const ScreenShareOperateType& operation)
{
    using Cases = ScreenShareOperateTypeCases;
    // Read once, so that all steps of one operation address the same manager even if the call type
    // changes meanwhile.
    const RTCCallType type = callType_.load();
    const bool room = type == RTCCallType::room;
    const bool call = type == RTCCallType::p2p;
    const bool recorderPath = usesRecorderPath(debugOSTag());

    std::visit(
        ShareCases{
            [&](const Cases::startShare& s) {
                if (room)
                    roomManager->startShare(s.desktopId, s.processId, s.isScreen, s.isFluency);
                else if (call)
                    p2pManager->startDesktopShare(s.desktopId, s.processId, s.isScreen, s.isFluency);
            },
            [&](const Cases::switchShare& s) {
                // A switch out of a pause first withdraws the pause and then starts capturing the
                // new source, because pausing had stopped the capture. Without a pause, changing
                // the window is enough.
                if (room && s.shouldResume) {
                    roomManager->pauseResumeShare(false);
                    roomManager->restartScreenCapture(s.desktopId, s.processId, s.isScreen, s.isFluency);
                } else if (room) {
                    roomManager->switchShareWindow(s.desktopId, s.processId, s.isScreen, s.isFluency);
                } else if (call && s.shouldResume) {
                    p2pManager->sendShareStatus(false);
                    // Stores the new source as well as capturing it, so a later resume picks up
                    // this one and not the source from before the switch.
                    p2pManager->startShare(s.desktopId, s.processId, s.isScreen, s.isFluency);
                } else if (call) {
                    p2pManager->switchShareWindow(s.desktopId, s.processId, s.isScreen, s.isFluency);
                }
            },
            [&](const Cases::fluency& f) {
                // On the recorder path the setting goes to the recorder and not to a manager;
                // without a recorder it is dropped.
                if (recorderPath) {
                    if (recorder_)
                        recorder_->setIsFluency(f.isFluency);
                } else if (room) {
                    roomManager->setShareFluencyPreferred(f.isFluency);
                } else if (call) {
                    p2pManager->setupFluencyPreferred(f.isFluency);
                }
            },
            [&](const Cases::puase&) {
                // Pausing takes two steps: the pause is announced according to the call type, then
                // the capture is stopped according to the path.
                if (room)
                    roomManager->pauseResumeShare(true);
                else if (call)
                    p2pManager->sendShareStatus(true);
                if (recorderPath) {
                    // Nothing has to follow the stop of a pause, hence the empty callback; ending
                    // the share passes its teardown here instead.
                    if (recorder_)
                        recorder_->stop({});
                } else if (room) {
                    roomManager->stopShareCapture();
                } else if (call) {
                    p2pManager->stopScreenShare();
                }
            },
            [&](const Cases::resume&) {
                if (room) {
                    roomManager->pauseResumeShare(false);
                    roomManager->startScreenCapture();
                } else if (call) {
                    p2pManager->sendShareStatus(false);
                    p2pManager->startCapturing();
                }
            },
            [&](const Cases::terminal&) {
                if (!recorderPath) {
                    if (room) {
                        // The capture stops before the share is ended, and the delegate is cleared
                        // last, so it is still set while both steps run.
                        roomManager->stopShareCapture();
                        roomManager->stopShare();
                        roomManager->setShareDelegate(nullptr);
                    } else if (call) {
                        p2pManager->stopScreenShare();
                        p2pManager->sendShareAction();
                        p2pManager->setShareDelegate(nullptr);
                    }
                    return;
                }
                // The teardown acts for the call type of now, after the
                // recorder has stopped, on the main thread, and not at all
                // once the client is gone.
                const std::weak_ptr<RTCClient> weak = weak_from_this();
                // The call type is copied into the task. If a meeting share is ended and callType_
                // changes before the task runs, the meeting manager is still the one cleaned up.
                auto teardown = [weak, type] {
                    rt::postToMain([weak, type] {
                        const auto self = weak.lock();
                        if (!self)
                            return;
                        if (type == RTCCallType::room) {
                            self->roomManager->stopShare();
                            self->roomManager->setShareDelegate(nullptr);
                        } else if (type == RTCCallType::p2p) {
                            self->p2pManager->sendShareAction();
                            self->p2pManager->setShareDelegate(nullptr);
                        }
                    });
                };
                // Without a recorder there is no stop to wait for, but the teardown still goes
                // through the main-thread post.
                if (recorder_)
                    recorder_->stop(teardown);
                else
                    teardown();
            },
        },
        static_cast<const ScreenShareOperateType::variant&>(operation));
}

void RTCClient::startP2PDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency,
                                     const std::shared_ptr<ShareInputProtocol>& shareDelegate)
{
    // The delegate and the call type are set before the start, so both are in place as soon as the
    // share runs and operateScreenShare already routes to the direct-call manager.
    p2pManager->setShareDelegate(shareDelegate);
    callType_ = RTCCallType::p2p;
    p2pManager->startP2PDesktopShare(desktopId, processId, isScreen, isFluency);
}

void RTCClient::updateP2PDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency)
{
    // Changes the source alone; the call type and the delegate stay as the start of the share left
    // them.
    p2pManager->updateShareSource(desktopId, processId, isScreen, isFluency);
}

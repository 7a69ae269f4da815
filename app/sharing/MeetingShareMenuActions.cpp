/*
 * Carries the share bar's actions in a meeting over to the host, which does the work and holds the
 * state. The host is kept by reference and must outlive this object. Most actions are a single
 * call, while ending a share, choosing a device and switching the laser pen need their calls in a
 * set order.
 */
#include "sharing/MeetingShareMenuActions.h"

#include "media/CallCodes.h"
#include "media/ShareCodes.h"
#include "runtime/Clock.h"

#include <QPointer>

ShareMenuProtocol::~ShareMenuProtocol() = default;
MeetingShareHost::~MeetingShareHost() = default;

MeetingShareMenuActions::MeetingShareMenuActions(MeetingShareHost& host, QObject* parent)
    : QObject(parent), host_(host)
{
}

// The recorder is stopped first, if that path is in use. The terminal operation goes out while the
// share models are still there, and the sources are reloaded only after the share is cleared away.
void MeetingShareMenuActions::didEndShare()
{
    if (host_.usesRecorderPath())
        host_.stopRecorder();
    host_.operateScreenShare(ScreenShareOperateTypeCases::terminal{});
    host_.clearShareModels();
    host_.closeBorderWindow();
    host_.hideShareWindow();
    host_.reloadSourcesAfterShareStop();
}

void MeetingShareMenuActions::didPauseShare() { host_.operateScreenShare(ScreenShareOperateTypeCases::puase{}); }

void MeetingShareMenuActions::didResumeShare() { host_.operateScreenShare(ScreenShareOperateTypeCases::resume{}); }

void MeetingShareMenuActions::didNewShare() { host_.clickShareButton(); }

void MeetingShareMenuActions::didClickMember() { host_.clickMemberButton(); }

void MeetingShareMenuActions::didClickChat() { host_.clickChatButton(); }

void MeetingShareMenuActions::showWhiteboardTool() { host_.showWhiteboardTool(); }

// The page's buttons toggle from the page's own state.
void MeetingShareMenuActions::didClickVideo(bool) { host_.clickVideoButton(); }

void MeetingShareMenuActions::didClickMic(bool) { host_.clickMicButton(); }

// Like the microphone and the camera below, the device is first taken into use by the host and
// then announced with a command.
void MeetingShareMenuActions::didSelectSpeaker(const AudioDevice& device)
{
    host_.useOutputDevice(device);
    host_.sendDeviceCommand(RTCDeviceCommandTypeCases::speakerSwitch{device.id});
}

void MeetingShareMenuActions::didSelectMic(const AudioDevice& device)
{
    host_.useInputDevice(device);
    host_.sendDeviceCommand(RTCDeviceCommandTypeCases::micSwitch{device.id});
}

void MeetingShareMenuActions::didSelectCamera(const std::shared_ptr<CaptureDevice>& device)
{
    host_.useCaptureDevice(device);
    host_.sendDeviceCommand(RTCDeviceCommandTypeCases::videoSwitch{device});
}

// A toggle: if receiving is on, stopReceive() is false, so `stop` is true and goes to all three
// calls. The next click sends false.
void MeetingShareMenuActions::didStopReceiveAudio()
{
    const bool stop = !host_.stopReceive();
    host_.setStopReceive(stop);
    host_.closeVoice(stop);
    host_.stopReceiveAudio(stop);
}

// Without a shared model both picker checks are cleared, but the fluency operation is still sent.
void MeetingShareMenuActions::didChangeFluency(bool isFluency)
{
    const ShareWindowViewModelPtr vm = host_.shareWinVM();
    if (vm)
        vm->isFluency = isFluency;
    host_.setPickerChecks(vm && vm->isFluency, vm && vm->isShareVoice);
    host_.operateScreenShare(ScreenShareOperateTypeCases::fluency{isFluency});
}

// The laser pen is off while the menu shows and comes back when it hides.
void MeetingShareMenuActions::didShowShareMenu() { switchLaser(false); }

void MeetingShareMenuActions::didHideShareMenu() { switchLaser(true); }

// The tool is checked now, not after the delay. Each call queues its own task and cancels none, so
// a quick show and hide sends both messages.
void MeetingShareMenuActions::switchLaser(bool enable)
{
    if (!host_.isLaserToolSelected())
        return;
    QPointer<MeetingShareMenuActions> self(this);
    rt::after(rt::Millis(kLaserDelayMs), this, [self, enable] {
        if (!self)
            return;
        // The whiteboard view is attached before the pen is enabled; disabling leaves the view as
        // it is.
        if (enable)
            self->host_.attachWhiteboardView(true);
        self->host_.sendWhiteboardMessage(QStringLiteral("tool_laserpen"),
                                          enable ? QStringLiteral(R"({"enable":true})")
                                                 : QStringLiteral(R"({"enable":false})"));
    });
}

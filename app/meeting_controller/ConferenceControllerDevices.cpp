// Camera, microphone and speaker switches, the device menus and their choices.

#include "meeting_controller/ConferenceController.h"

#include "meeting_controller/LayoutPlanner.h"
#include "meeting_controller/MeetingMediaPort.h"

#include "core/Log.h"
#include "core/Permissions.h"
#include "core/Settings.h"
#include "kit/AlertPresenter.h"
#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "media/CaptureDevice.h"
#include "meeting_window/ContainerController.h"
#include "meeting_window/MenuListController.h"
#include "meeting_window/VoiceView.h"
#include "runtime/NotificationCenter.h"

#include <algorithm>

namespace {

QString devicesBoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Takes localisation keys, not finished texts, and does nothing without an alert presenter, so
// callers need no check of their own.
void ConferenceController::showNotice(const QString& titleKey, const QString& textKey)
{
    if (!environment.alerts)
        return;
    environment.alerts->showTipsAlert(l10n::text(titleKey), l10n::text(textKey), l10n::text(QStringLiteral("know_title")),
                                      QString(), QString(), std::nullopt, std::nullopt, true, 3, 400);
}

// Finds the user's own entry by number. An unset or empty number ends the search early, since a
// member with an empty number could otherwise be taken for the user. A result other than null has
// a member, which is why callers use own->member unchecked.
ConferenceViewModelPtr ConferenceController::ownSource() const
{
    const auto own = Settings::ownNumber();
    if (!own || own->isEmpty())
        return nullptr;
    const auto it = std::find_if(sources.begin(), sources.end(), [&](const ConferenceViewModelPtr& vm) {
        return vm && vm->member && vm->member->number && *vm->member->number == *own;
    });
    return it == sources.end() ? nullptr : *it;
}

bool ConferenceController::checkMediaAccess(MediaType kind, std::function<void(bool)> completion)
{
    return checkMediaPermission(kind, completion);
}

// The three share bar setters pass a state to the bar and store nothing on the page. With no share
// view model they do nothing, so the switches can call them whether or not there is a share.
void ConferenceController::setShareBarBanVideo(bool ban)
{
    if (shareViewModel)
        shareViewModel->setBanVideo(ban);
}

void ConferenceController::setShareBarBanMic(bool ban)
{
    if (shareViewModel)
        shareViewModel->setBanMic(ban);
}

void ConferenceController::setShareBarStopReceive(bool stop)
{
    if (shareViewModel)
        shareViewModel->setStopReceive(stop);
}

// True switches the camera off, false on. The work happens in the permission callback, and the
// return value comes from the permission check, so it does not tell the new camera state. With
// sendAct false the page, share bar and own member still change, but no device command is sent.
bool ConferenceController::closeCamera(bool close, bool sendAct)
{
    logProcess(QStringLiteral("开关摄像头 close:") + devicesBoolText(close) + QStringLiteral(" sendAction:")
                   + devicesBoolText(sendAct),
               LogProcessType::meeting);
    // Opening needs a camera, closing does not. The share bar is set to banned so that it does not
    // show an open camera after the request was dropped.
    if (!close && videoDevices.empty()) {
        showNotice(QStringLiteral("hint"), QStringLiteral("no_cam_device"));
        setShareBarBanVideo(true);
        return false;
    }
    // The callback could run after the page is gone, so it holds a guarded pointer and tests it
    // before touching anything.
    QPointer<ConferenceController> weak(this);
    return checkMediaAccess(MediaType::video, [weak, close, sendAct](bool granted) {
        if (!weak)
            return;
        ConferenceController& self = *weak;
        // A refusal counts as closed whatever was asked: a request to open ends with the ban set
        // to true and, with sendAct, video{true}. The own member and the side panels stay as they
        // were.
        if (!granted) {
            self.setBanVideo(true);
            self.setShareBarBanVideo(true);
            if (sendAct)
                self.media().sendDeviceCommand(RTCDeviceCommandType::video{true});
            return;
        }
        self.setBanVideo(close);
        self.setShareBarBanVideo(close);
        if (sendAct)
            self.media().sendDeviceCommand(RTCDeviceCommandType::video{close});
        // This has to come before the all-closed test below, which reads the flag back from the
        // same sources and would otherwise decide on the old state.
        if (const auto own = self.ownSource()) {
            own->member->isCloseVideo = close;
            own->rxIsCloseVideo().accept(close);
        }
        self.refreshSidePanels();
        // While the user's own share window model is there, the page layout is left alone.
        if (self.hasShareWinVM)
            return;
        // A source without a member counts as not closed, and an empty list counts as all closed.
        // With two other members already closed, closing the own camera makes this true and brings
        // up the avatars.
        const bool allClosed = std::all_of(self.sources.begin(), self.sources.end(), [](const auto& vm) {
            return vm && vm->member && vm->member->isCloseVideo;
        });
        ContainerController* container = self.containerVC();
        // Avatars take over only when there is no large source, and then no streams are requested.
        // Tiles come back only from the avatar page, so a camera being opened does not replace
        // some other layout.
        if (allClosed && !self.largeVM) {
            self.btnLayout->setEnabled(false);
            if (container)
                container->setupViewStyle(RoomViewStyles::avatar{self.sources});
            self.media().requestVideoStreams({});
        } else if (!allClosed && container && container->curType == CurrentViewType::avatar) {
            self.btnLayout->setEnabled(true);
            container->setupViewStyle(RoomViewStyles::tile{meetingTilePageConfig(), self.sources});
        }
    });
}

// Tries another microphone before giving up. The device in use is noted first because the setup
// may replace it: going from A to B ends here, while A again or no device at all leads to the
// notice and a closed microphone.
void ConferenceController::microphoneFailed()
{
    logProcess(QStringLiteral("麦克风无法打开"), LogProcessType::meeting);
    // A microphone taken away: the default one takes its place, and that
    // choice opens the capture again.
    const auto failed = inputDevice;
    setupAudioDevices();
    if (banMic() || (inputDevice && inputDevice != failed))
        return;
    showNotice(QStringLiteral("hint"), QStringLiteral("no_mic_device"));
    // Closing passes the empty-list test in closeMic, so this also works when no microphone is
    // left.
    closeMic(true, true);
}

// Works like closeCamera, with the state applied in the permission callback, but has no page
// layout to adapt.
bool ConferenceController::closeMic(bool close, bool sendAct)
{
    logProcess(QStringLiteral("开关麦克风 close:") + devicesBoolText(close) + QStringLiteral(" sendAction:")
                   + devicesBoolText(sendAct),
               LogProcessType::meeting);
    if (!close && inputDevices.empty()) {
        showNotice(QStringLiteral("hint"), QStringLiteral("no_mic_device"));
        setShareBarBanMic(true);
        return false;
    }
    QPointer<ConferenceController> weak(this);
    return checkMediaAccess(MediaType::audio, [weak, close, sendAct](bool granted) {
        if (!weak)
            return;
        ConferenceController& self = *weak;
        // Asked to open (close false) without permission, this gives true, so the page, the share
        // bar and the command agree on muted.
        const bool ban = granted ? close : true;
        self.setBanMic(ban);
        self.setShareBarBanMic(ban);
        if (sendAct)
            self.media().sendDeviceCommand(RTCDeviceCommandType::mic{ban});
        if (!granted)
            return;
        if (const auto own = self.ownSource()) {
            own->member->isCloseMic = close;
            if (self.voiceView)
                self.voiceView->setVisible(!close);
            own->rxIsCloseMic().accept(close);
        }
        self.refreshSidePanels();
    });
}

// Asks for no permission and so takes effect at once. Opening with no output device shows the
// notice and leaves banVoice unchanged.
void ConferenceController::closeVoice(bool close)
{
    logProcess(QStringLiteral("开关扬声器 close:") + devicesBoolText(close), LogProcessType::meeting);
    if (!close && outputDevices.empty()) {
        showNotice(QStringLiteral("hint"), QStringLiteral("no_speaker_device"));
        return;
    }
    banVoice = close;
    media_.sendDeviceCommand(RTCDeviceCommandType::speaker{close});
    if (const auto own = ownSource()) {
        own->member->isCloseSpeaker = close;
        own->rxIsCloseSpeaker().accept(close);
    }
}

// Passes the state on without storing it in stopReceive; handleMenuChoice flips that field before
// calling here.
void ConferenceController::stopReceiveAudio(bool isStop)
{
    logProcess(QStringLiteral("停止接收音频 isStop:") + devicesBoolText(isStop), LogProcessType::meeting);
    setShareBarStopReceive(isStop);
    media_.sendDeviceCommand(RTCDeviceCommandType::receiveAudio{isStop});
}

// --- Menus ---

void ConferenceController::showPopoverList(const QRect& relativeTo, std::vector<DeviceItem> source)
{
    logProcess(QStringLiteral("显示设备列表"), LogProcessType::meeting);
    if (popover_)
        popover_->close();
    auto* menu = new MenuPopover(std::move(source), this);
    QPointer<ConferenceController> weak(this);
    QPointer<MenuPopover> weakMenu(menu);
    // handleMenuChoice closes the current popover itself, so the menu is tested again before it is
    // closed here.
    menu->content()->selCallback = [weak, weakMenu](const DeviceItem& item) {
        if (!weak)
            return;
        weak->handleMenuChoice(item);
        if (weakMenu)
            weakMenu->close();
    };
    popover_ = menu;
    // The rectangle must be in btnView's coordinates; its corner is mapped to the screen and its
    // size kept.
    menu->showAbove(QRect(btnView->mapToGlobal(relativeTo.topLeft()), relativeTo.size()));
}

MenuPopover* ConferenceController::popover() const
{
    return popover_;
}

std::vector<DeviceItem> ConferenceController::audioDeviceItems() const
{
    std::vector<DeviceItem> speakers;
    for (const AudioDeviceEntry& d : outputDevices) {
        DeviceItem row;
        row.name = d.description.isEmpty() ? d.name : d.description;
        row.isSel = outputDevice && *outputDevice == d.id;
        row.isSelectable = true;
        row.type = PopoverType::voice;
        // The whole entry travels in the row. handleMenuChoice casts it back to exactly this type,
        // and a speaker row holding anything else would have no effect.
        row.device = d;
        speakers.push_back(row);
    }
    std::vector<DeviceItem> microphones;
    for (const AudioDeviceEntry& d : inputDevices) {
        DeviceItem row;
        row.name = d.description.isEmpty() ? d.name : d.description;
        // A muted microphone shows no tick, even on the device that is still remembered as chosen.
        row.isSel = inputDevice && *inputDevice == d.id && !banMic_;
        row.isSelectable = true;
        row.type = PopoverType::mic;
        row.device = d;
        microphones.push_back(row);
    }
    return MenuListController::audioMenuItems(std::move(speakers), std::move(microphones), stopReceive);
}

void ConferenceController::showCameraMenu()
{
    if (videoDevices.empty()) {
        showNotice(QStringLiteral("hint"), QStringLiteral("no_cam_device"));
        return;
    }
    std::vector<DeviceItem> rows;
    for (const auto& camera : videoDevices) {
        DeviceItem row;
        row.name = camera ? camera->localizedName : QString();
        row.isSel = captureDevice && camera == captureDevice;
        row.isSelectable = true;
        row.type = PopoverType::video;
        row.device = camera;
        rows.push_back(row);
    }
    showPopoverList(btnVideoDevice->geometry(), std::move(rows));
}

// Permission comes before the menu; when it is refused, no menu opens.
void ConferenceController::openAudioDeviceMenu()
{
    QPointer<ConferenceController> weak(this);
    checkMediaAccess(MediaType::audio, [weak](bool granted) {
        if (weak && granted)
            weak->showPopoverList(weak->btnMicDevice->geometry(), weak->audioDeviceItems());
    });
}

void ConferenceController::openCameraMenu()
{
    QPointer<ConferenceController> weak(this);
    checkMediaAccess(MediaType::video, [weak](bool granted) {
        if (weak && granted)
            weak->showCameraMenu();
    });
}

void ConferenceController::handleMenuChoice(const DeviceItem& item)
{
    // The pointer form of any_cast gives null for another type instead of throwing, so rows
    // without an audio device can pass through here.
    const auto* audio = std::any_cast<AudioDeviceEntry>(&item.device);
    switch (item.type) {
    case PopoverType::video:
        if (const auto* camera = std::any_cast<std::shared_ptr<CaptureDevice>>(&item.device); camera && *camera) {
            captureDevice = *camera;
            // With the camera closed the choice is only remembered, and no switch command is sent.
            if (!banVideo)
                media_.sendDeviceCommand(RTCDeviceCommandType::videoSwitch{*camera});
        }
        break;
    case PopoverType::voice:
        if (audio) {
            outputDevice = audio->id;
            media_.sendDeviceCommand(RTCDeviceCommandType::speakerSwitch{audio->id});
            // Picking a speaker also opens it, just as picking a microphone below unmutes it.
            closeVoice(false);
        }
        break;
    case PopoverType::mic:
        if (audio) {
            inputDevice = audio->id;
            media_.sendDeviceCommand(RTCDeviceCommandType::micSwitch{audio->id});
            // A microphone row without a device entry stands for mute, and does nothing if the
            // microphone is already muted.
            closeMic(false, true);
        } else if (!banMic_) {
            closeMic(true, true);
        }
        break;
    case PopoverType::stopReceive:
        // Flipped first because both calls take the new value. From false to true the speaker
        // closes and receiveAudio{true} goes out; choosing it again sends false and reopens the
        // speaker if there is an output device.
        stopReceive = !stopReceive;
        closeVoice(stopReceive);
        stopReceiveAudio(stopReceive);
        break;
    case PopoverType::audioSetup:
        rt::NotificationCenter::defaultCenter().post(kShowAudioSetupNotifyName);
        break;
    case PopoverType::shareVoice:
    case PopoverType::fluency:
    case PopoverType::none:
        break;
    default:
        handleRecordChoice(item);
        break;
    }
    if (popover_)
        popover_->close();
}

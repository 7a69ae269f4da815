// The bottom bar's clicks, the device menus and the device lists.

#include "call_window/CallWindowSupport.h"
#include "call_window/P2PController.h"

#include "kit/AlertPresenter.h"
#include "kit/DeviceGoneNotice.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "media/CaptureDevice.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/VoiceView.h"
#include "runtime/NotificationCenter.h"

#include <QFont>
#include <QFontMetricsF>

namespace {
QString barText(const char* key) { return l10n::text(QString::fromLatin1(key)); }
} // namespace

// The tip appears only when the camera is off and no device is listed. A camera that is already on
// passes this test even with an empty list, so it can still be switched off. The switch itself
// happens in toggleVideo, once checkMediaAccess reports whether access was granted.
void P2PController::clickVideo()
{
    if (banVideo_ && videoDevices.empty()) {
        if (s_.alerts)
            s_.alerts->showTipsAlert(barText("hint"), barText("no_cam_device"), barText("know_title"), QString(),
                                     QString(), std::nullopt, std::nullopt, true, 3, 400, {});
        mirrorBan();
        return;
    }
    checkMediaAccess(PopoverType::video, [this](bool granted) { toggleVideo(granted); });
}

// A refusal forces the ban on instead of flipping it. With banVideo_ true, a grant gives false and
// the camera starts, while a refusal leaves true. The command is built after the setter, so it
// carries the new state, where true means the camera is off.
void P2PController::toggleVideo(bool granted)
{
    setBanVideo(granted ? !banVideo_ : true);
    mirrorBan();
    if (s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::video{banVideo_});
    updateLocalMediaUI();
}

void P2PController::clickMic()
{
    if (banMic_ && inputDevices.empty()) {
        if (s_.alerts)
            s_.alerts->showTipsAlert(barText("hint"), barText("no_mic_device"), barText("know_title"), QString(),
                                     QString(), std::nullopt, std::nullopt, true, 3, 400, {});
        setBanMic(true);
        mirrorBan();
        return;
    }
    // A live microphone ends up muted whatever the access check answers: a grant flips false to
    // true and a refusal sets true. The meter can therefore drop to zero before the answer is
    // known.
    if (!banMic_)
        updateLocalLevel(0);
    checkMediaAccess(PopoverType::mic, [this](bool granted) { toggleMic(granted); });
    // This stands outside the callback, so the speaker display is cleared regardless of the access
    // result.
    showSpeaker(QString(), 0);
}

void P2PController::toggleMic(bool granted)
{
    setBanMic(granted ? !banMic_ : true);
    mirrorBan();
    if (s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::mic{banMic_});
    updateLocalMediaUI();
}

// The arrow needs access before the menu is built. A refusal opens nothing and leaves the mute
// state as it was, unlike clickMic.
void P2PController::clickMicArrow()
{
    checkMediaAccess(PopoverType::mic, [this](bool granted) {
        if (granted)
            showAudioMenu();
    });
}

void P2PController::clickVideoArrow()
{
    checkMediaAccess(PopoverType::video, [this](bool granted) {
        if (granted)
            showVideoMenu();
    });
}

// Builds one flat list: a speaker title, the speakers, a microphone title, the microphones and two
// action rows. Two speakers and one microphone give 1 + 2 + 1 + 1 + 2 = 7 rows. The type stored in
// a row decides what handleMenuSelection does with it.
void P2PController::showAudioMenu()
{
    using callwindow::DeviceItem;
    std::vector<DeviceItem> rows;
    rows.push_back({barText("sel_speaker_title"), true, false, false, PopoverType::voice, {}, {}});
    if (outputDevices.empty())
        rows.push_back({barText("no_speaker_device"), false, false, false, PopoverType::voice, {}, {}});
    for (const AudioDevice& d : outputDevices)
        rows.push_back({d.name, false, outputDevice && outputDevice->uid == d.uid, true, PopoverType::voice, d, {}});
    rows.push_back({barText("sel_mic_title"), true, false, false, PopoverType::mic, {}, {}});
    // The tick also requires an unmuted microphone, so a muted call shows none ticked. Picking a
    // row there unmutes as well as selects.
    for (const AudioDevice& d : inputDevices)
        rows.push_back(
            {d.name, false, inputDevice && inputDevice->uid == d.uid && !banMic_, true, PopoverType::mic, d, {}});
    rows.push_back({barText("stop_receive_audio"), false, stopReceive_, true, PopoverType::stopReceive, {}, {}});
    rows.push_back({barText("audio_setup"), false, false, true, PopoverType::audioSetup, {}, {}});
    showMenu(std::move(rows), btnMicDevice);
}

void P2PController::showVideoMenu()
{
    if (videoDevices.empty()) {
        if (s_.alerts)
            s_.alerts->showTipsAlert(barText("hint"), barText("no_cam_device"), barText("know_title"), QString(),
                                     QString(), std::nullopt, std::nullopt, true, 3, 400, {});
        return;
    }
    std::vector<callwindow::DeviceItem> rows;
    // The tick compares pointers, not ids. This works because setupVideoDevices points
    // captureDevice at the matching object of the fresh list.
    for (const auto& d : videoDevices)
        rows.push_back({d->localizedName, false, d == captureDevice, true, PopoverType::video, {}, d});
    showMenu(std::move(rows), btnVideoDevice);
}

void P2PController::showMenu(std::vector<callwindow::DeviceItem> rows, FlatButton* anchor)
{
    QStringList names;
    for (const auto& r : rows)
        names << r.name;
    QFont font;
    font.setPixelSize(14);
    const qreal measured = QFontMetricsF(font).horizontalAdvance(longestMenuName(names));
    // The row count has to be read here, because the next step moves the rows into the menu and
    // leaves the vector unusable for counting.
    const QSize size = deviceMenuSize(int(rows.size()), measured);
    // A menu still open is closed before its pointer is overwritten, since nothing here could
    // reach it afterwards.
    if (deviceMenu)
        deviceMenu->close();
    deviceMenu = new callwindow::DeviceMenu(std::move(rows), size, this);
    QPointer<P2PController> self(this);
    // The QPointer guard turns a selection into a no-op once the controller has been destroyed.
    deviceMenu->selectionCallback = [self](const callwindow::DeviceItem& item) {
        if (self)
            self->handleMenuSelection(item);
    };
    // The popup is placed on the screen, so the button's corner is converted to global coordinates
    // first.
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    deviceMenu->popupAbove(anchorRect);
}

void P2PController::handleMenuSelection(const callwindow::DeviceItem& item)
{
    switch (item.type) {
    case PopoverType::audioSetup:
        rt::NotificationCenter::defaultCenter().post(QStringLiteral("kShowAudioSetupNotifyName"));
        break;
    case PopoverType::stopReceive:
        stopReceive_ = !stopReceive_;
        // The choice to stop receiving is carried into the voice ban, so the local state and the
        // command sent below agree.
        setBanVoice(stopReceive_);
        mirrorBan();
        if (s_.commands)
            s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::receiveAudio{stopReceive_});
        break;
    case PopoverType::mic:
        if (item.audioDevice) {
            inputDevice = item.audioDevice;
            if (s_.commands)
                s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::micSwitch{item.audioDevice->id});
            // Choosing a microphone implies wanting to use it, so the ban is lifted together with
            // the switch.
            setBanMic(false);
            mirrorBan();
            updateLocalMediaUI();
        } else if (!banMic_) {
            // A microphone row without a device mutes a live microphone. If it is already muted,
            // the branch is skipped and no second command goes out.
            setBanMic(true);
            mirrorBan();
            if (s_.commands)
                s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::mic{true});
            updateLocalMediaUI();
        }
        break;
    case PopoverType::voice:
        if (item.audioDevice) {
            outputDevice = item.audioDevice;
            if (s_.commands)
                s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::speakerSwitch{item.audioDevice->id});
            setBanVoice(false);
            mirrorBan();
        }
        break;
    case PopoverType::video:
        if (item.videoDevice) {
            captureDevice = item.videoDevice;
            // With the camera off the choice is just remembered in captureDevice, and no switch
            // command is sent.
            if (!banVideo_ && s_.commands)
                s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::videoSwitch{item.videoDevice});
        }
        break;
    default:
        break;
    }
    if (deviceMenu)
        deviceMenu->close();
}

// Refreshes both lists, settles which devices are in use, then reports what changed. The previous
// devices must be copied before the members are overwritten, or there would be nothing to compare.
// On a first run both copies are empty, so no notice is raised.
void P2PController::setupAudioDevices()
{
    if (!s_.audio)
        return;
    // What the menu ticked until now.
    const std::optional<AudioDevice> usedOutput = outputDevice;
    const std::optional<AudioDevice> usedInput = inputDevice;
    outputDevices = s_.audio->outputDevices();
    inputDevices = s_.audio->inputDevices();
    // The choice is the process's, kept from meeting to call: the menu ticks
    // it; when it is gone the system's default becomes the choice.
    outputDevice = s_.audio->chosenOutputDevice();
    if (!outputDevice) {
        outputDevice = s_.audio->defaultOutputDevice();
        // A command goes out only for the fallback to the default. A choice that still exists
        // sends nothing from here.
        if (outputDevice && s_.commands)
            s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::speakerSwitch{outputDevice->id});
    }
    inputDevice = s_.audio->chosenInputDevice();
    if (!inputDevice) {
        inputDevice = s_.audio->defaultInputDevice();
        if (inputDevice) {
            if (s_.commands)
                s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::micSwitch{inputDevice->id});
        } else if (!banMic_) {
            // No microphone is left at all, so the call is muted. The test on banMic_ keeps later
            // refreshes from sending the same command again.
            setBanMic(true);
            mirrorBan();
            if (s_.commands)
                s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::mic{true});
        }
    }
    // A device in use that went away is said, with what took its place.
    std::optional<AudioDeviceGone> speakerGone, microphoneGone;
    // If a headset was in use and the default is now a built-in speaker, the notice names both.
    // With no replacement, the second name is empty.
    if (usedOutput && outputDevice != usedOutput)
        speakerGone = AudioDeviceGone{usedOutput->name, outputDevice ? outputDevice->name : QString()};
    if (usedInput && inputDevice != usedInput)
        microphoneGone = AudioDeviceGone{usedInput->name, inputDevice ? inputDevice->name : QString()};
    tellDevicesGone(microphoneGone, speakerGone);
    if (outputDevices.empty())
        setBanVoice(true);
}

void P2PController::tellDevicesGone(const std::optional<AudioDeviceGone>& microphone,
                                    const std::optional<AudioDeviceGone>& speaker)
{
    if (s_.alerts)
        tellAudioDevicesGone(*s_.alerts, microphone, speaker);
}

// Has three outcomes: with no camera chosen yet, the first is taken silently; a chosen camera
// still listed is kept; one that is gone gives way to the first, with a switch command if the
// camera is on.
void P2PController::setupVideoDevices()
{
    videoDevices = s_.commands ? s_.commands->captureDevices() : std::vector<std::shared_ptr<CaptureDevice>>{};
    const std::shared_ptr<CaptureDevice> first = videoDevices.empty() ? nullptr : videoDevices.front();
    if (!captureDevice) {
        captureDevice = first;
        return;
    }
    // The same camera may come back as a different object, so the id is compared too. The list's
    // own object is then stored, which the pointer comparison in showVideoMenu relies on.
    for (const auto& d : videoDevices)
        if (d == captureDevice || (d && d->uniqueID == captureDevice->uniqueID)) {
            captureDevice = d;
            return;
        }
    // This may be null when the list is empty. No command follows then, and the next attempt to
    // turn the camera on shows the tip in clickVideo.
    captureDevice = first;
    if (first && !banVideo_ && s_.commands)
        s_.commands->sendDeviceCommand(RTCDeviceCommandTypeCases::videoSwitch{first});
}

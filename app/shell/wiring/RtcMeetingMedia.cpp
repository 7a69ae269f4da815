/*
 * Answers questions about audio devices from the process's audio module and passes the rest to the
 * RTCClient that the source returns. RtcMeetingMedia and RtcAudioDevices read through the same two
 * filtered lists, wiringInputs and wiringOutputs, so the meeting page and the call window offer
 * the same devices and differ only in the type they return. No list is kept: each question reads
 * the module again, so answers follow devices that come and go. The source is called for each
 * request and must return a non-null client.
 */
#include "shell/wiring/RtcMeetingMedia.h"

#include "core/PulseAudioDeviceList.h"
#include "rtc/RTCClient.h"
#include "runtime/MainThread.h"
#include "virtualaudio/VirtualAudioDevices.h"
#include "webrtc/AudioDeviceModule.h"

#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

using ModuleDevices = std::vector<rtc::AudioDeviceModule::Device>;

// Devices of this room: without another demo's room devices on this sound
// server.
ModuleDevices wiringOwnRooms(ModuleDevices devices)
{
    // Works on the by-value parameter, so the caller's list stays as it was unless it was moved
    // in.
    std::erase_if(devices,
                  [](const rtc::AudioDeviceModule::Device& d) { return virtualaudio::isAnotherScopesDevice(d.name); });
    return devices;
}

// What calls and meetings offer as microphones: every input but the monitors
// of outputs (what plays there).
ModuleDevices wiringMicrophones(const ModuleDevices& devices)
{
    ModuleDevices out;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(out), [](const rtc::AudioDeviceModule::Device& d) {
        return !PulseAudioDeviceList::isMonitorSource(QString::fromStdString(d.name), false);
    });
    // The monitors are already out at this point, so microphones pass both filters while outputs
    // pass only this one.
    return wiringOwnRooms(std::move(out));
}

// Questions about inputs start here and those about outputs on the next line, so a device filtered
// out can be neither listed, nor the default, nor the chosen one.
ModuleDevices wiringInputs() { return wiringMicrophones(rtc::AudioDeviceModule::shared().captureDevices()); }
ModuleDevices wiringOutputs() { return wiringOwnRooms(rtc::AudioDeviceModule::shared().playoutDevices()); }

std::vector<AudioDeviceEntry> wiringAudioEntries(const ModuleDevices& devices)
{
    std::vector<AudioDeviceEntry> out;
    out.reserve(devices.size());
    for (const auto& d : devices)
        out.push_back({d.id, QString::fromStdString(d.name), QString::fromStdString(d.description)});
    return out;
}

// The system's default among `devices`, else the first.
const rtc::AudioDeviceModule::Device* wiringDefault(const ModuleDevices& devices)
{
    // With ids 3, 7 and 9 and 7 marked as default the answer is 7; with none marked it is 3; an
    // empty list gives null. The pointer points into the list, so it is valid only as long as the
    // list. Callers that pass a temporary list have to copy what they need within the same
    // expression, as wiringId and wiringCallDevice do.
    for (const auto& d : devices)
        if (d.isDefault)
            return &d;
    return devices.empty() ? nullptr : &devices.front();
}

// The device of `devices` with the id chosen for the process.
const rtc::AudioDeviceModule::Device* wiringChosen(const ModuleDevices& devices, std::uint32_t chosen)
{
    // Zero stands for no choice and never matches, even a device whose id is 0. A chosen device
    // that has been unplugged or filtered out gives null too: with 7 chosen and only 3 and 9
    // present there is no fall back to the default, unlike in wiringDefault.
    for (const auto& d : devices)
        if (chosen != 0 && d.id == chosen)
            return &d;
    return nullptr;
}

std::optional<std::uint32_t> wiringId(const rtc::AudioDeviceModule::Device* d)
{
    // Copies the id out, so the result outlives the list that the pointer points into.
    return d ? std::optional<std::uint32_t>(d->id) : std::nullopt;
}

std::optional<AudioDevice> wiringCallDevice(const rtc::AudioDeviceModule::Device* d)
{
    if (!d)
        return std::nullopt;
    return AudioDevice{d->id, QString::fromStdString(d->name), QString::fromStdString(d->description)};
}

std::vector<AudioDevice> wiringCallDevices(const ModuleDevices& devices)
{
    std::vector<AudioDevice> out;
    out.reserve(devices.size());
    // The dereference is sound because wiringCallDevice returns an empty value only for a null
    // pointer, and the address of an element is not null.
    for (const auto& d : devices)
        out.push_back(*wiringCallDevice(&d));
    return out;
}

} // namespace

RtcMeetingMedia::RtcMeetingMedia(ClientSource source) : source_(std::move(source)) {}

// The listener is registered with the process-wide module and would outlive this object. An empty
// function makes the call below remove it without adding another.
RtcMeetingMedia::~RtcMeetingMedia() { watchMicrophoneFailures(nullptr); }

void RtcMeetingMedia::watchMicrophoneFailures(std::function<void()> failed)
{
    auto& adm = rtc::AudioDeviceModule::shared();
    // The old listener goes before a new one is added, so one object has at most one: after
    // watching with a and then with b, only b is told. The exchange sets the id back to 0, meaning
    // none, so that a later call does not remove the same id twice.
    if (failureListener_)
        adm.removeCaptureFailureListener(std::exchange(failureListener_, 0));
    if (failed)
        failureListener_ = adm.addCaptureFailureListener([failed = std::move(failed)](const std::string&) {
            // The callback is passed to the main thread, whichever thread the module reports from,
            // and the error text is dropped.
            rt::onMain(failed);
        });
}

std::vector<AudioDeviceEntry> RtcMeetingMedia::outputDevices() { return wiringAudioEntries(wiringOutputs()); }

std::vector<AudioDeviceEntry> RtcMeetingMedia::inputDevices() { return wiringAudioEntries(wiringInputs()); }

std::optional<std::uint32_t> RtcMeetingMedia::defaultOutputDevice() { return wiringId(wiringDefault(wiringOutputs())); }

// The default is picked after filtering. If the system's default input is the monitor of an
// output, it is not in the list and the first remaining microphone is answered.
std::optional<std::uint32_t> RtcMeetingMedia::defaultInputDevice() { return wiringId(wiringDefault(wiringInputs())); }

std::optional<std::uint32_t> RtcMeetingMedia::chosenOutputDevice()
{
    return wiringId(wiringChosen(wiringOutputs(), rtc::AudioDeviceModule::shared().speaker()));
}

std::optional<std::uint32_t> RtcMeetingMedia::chosenInputDevice()
{
    return wiringId(wiringChosen(wiringInputs(), rtc::AudioDeviceModule::shared().microphone()));
}

std::vector<AudioDevice> RtcAudioDevices::outputDevices() const { return wiringCallDevices(wiringOutputs()); }

std::vector<AudioDevice> RtcAudioDevices::inputDevices() const { return wiringCallDevices(wiringInputs()); }

std::optional<AudioDevice> RtcAudioDevices::defaultOutputDevice() const
{
    return wiringCallDevice(wiringDefault(wiringOutputs()));
}

std::optional<AudioDevice> RtcAudioDevices::defaultInputDevice() const
{
    return wiringCallDevice(wiringDefault(wiringInputs()));
}

std::optional<AudioDevice> RtcAudioDevices::chosenOutputDevice() const
{
    // Kept in a local because wiringChosen returns a pointer into the list, which has to live
    // until the device has been copied.
    const auto outputs = wiringOutputs();
    return wiringCallDevice(wiringChosen(outputs, rtc::AudioDeviceModule::shared().speaker()));
}

std::optional<AudioDevice> RtcAudioDevices::chosenInputDevice() const
{
    const auto inputs = wiringInputs();
    return wiringCallDevice(wiringChosen(inputs, rtc::AudioDeviceModule::shared().microphone()));
}

std::vector<std::shared_ptr<CaptureDevice>> RtcMeetingMedia::captureDevices() { return source_()->captureDevices(); }

void RtcMeetingMedia::setCaptureDevice(std::shared_ptr<CaptureDevice> device)
{
    source_()->setCaptureDevice(std::move(device));
}

void RtcMeetingMedia::sendDeviceCommand(const RTCDeviceCommandType& command) { source_()->sendDeviceCommand(command); }

QWidget* RtcMeetingMedia::localVideoView() { return source_()->localVideoView(); }

void RtcMeetingMedia::requestVideoStreams(const RemoteVideoList& streams) { source_()->requestVideoStreams(streams); }

void RtcMeetingMedia::setVideoSenderEnabled(bool enabled) { source_()->setVideoSenderEnabled(enabled); }

void RtcMeetingMedia::setLocalVideoMirror(bool mirror) { source_()->setLocalVideoMirror(mirror); }

void RtcMeetingMedia::updateRecord(const QString& winMode, const RemoteVideoList& remoteVideo)
{
    // Recording updates have no call of their own on the client; they are wrapped as a room
    // control command and take the same way as sendRoomControl below.
    source_()->sendRoomControl(RTCRoomControlCommandType(RTCRoomControlCommandTypeCases::updateRecord{winMode, remoteVideo}));
}

void RtcMeetingMedia::operateScreenShare(const ScreenShareOperateType& operation)
{
    source_()->operateScreenShare(operation);
}

void RtcMeetingMedia::sendRoomControl(const RTCRoomControlCommandType& command)
{
    source_()->sendRoomControl(command);
}

RtcMemberRoom::RtcMemberRoom(ClientSource source) : source_(std::move(source)) {}

std::shared_ptr<XmppJoinRoomItem> RtcMemberRoom::roomModule() const { return source_()->roomModule(); }

bool RtcMemberRoom::sendRoomControl(const RTCRoomControlCommandType& command)
{
    // Passes on the client's answer, which RtcMeetingMedia::sendRoomControl drops.
    return source_()->sendRoomControl(command);
}

bool RtcMemberRoom::renameInRoom(const QString& nickName)
{
    // One client serves both the check and the request, since a second call of the source might
    // return another. False means there was no room number and nothing was asked; true means only
    // that the request was handed over, not that the new name was accepted.
    auto client = source_();
    if (client->hasNoRoomNumber())
        return false;
    client->renameInRoom(nickName);
    return true;
}

#include "shell/wiring/RtcMeetingMedia.h"

#include "rtc/RTCClient.h"
#include "runtime/MainThread.h"
#include "webrtc/AudioDeviceModule.h"

#include <QWidget>

namespace {

std::vector<AudioDeviceEntry> wiringAudioEntries(const std::vector<rtc::AudioDeviceModule::Device>& devices)
{
    std::vector<AudioDeviceEntry> out;
    out.reserve(devices.size());
    for (const auto& d : devices)
        out.push_back({d.id, QString::fromStdString(d.name), QString::fromStdString(d.description)});
    return out;
}

// The system's default among `devices`, else the first.
const rtc::AudioDeviceModule::Device* wiringDefault(const std::vector<rtc::AudioDeviceModule::Device>& devices)
{
    for (const auto& d : devices)
        if (d.isDefault)
            return &d;
    return devices.empty() ? nullptr : &devices.front();
}

std::optional<std::uint32_t> wiringDefaultDevice(const std::vector<rtc::AudioDeviceModule::Device>& devices)
{
    const auto* d = wiringDefault(devices);
    return d ? std::optional<std::uint32_t>(d->id) : std::nullopt;
}

AudioDevice wiringCallDevice(const rtc::AudioDeviceModule::Device& d)
{
    return {d.id, QString::fromStdString(d.name), QString::fromStdString(d.description)};
}

std::vector<AudioDevice> wiringCallDevices(const std::vector<rtc::AudioDeviceModule::Device>& devices)
{
    std::vector<AudioDevice> out;
    out.reserve(devices.size());
    for (const auto& d : devices)
        out.push_back(wiringCallDevice(d));
    return out;
}

std::optional<AudioDevice> wiringCallDefault(const std::vector<rtc::AudioDeviceModule::Device>& devices)
{
    const auto* d = wiringDefault(devices);
    return d ? std::optional<AudioDevice>(wiringCallDevice(*d)) : std::nullopt;
}

} // namespace

RtcMeetingMedia::RtcMeetingMedia(ClientSource source) : source_(std::move(source)) {}

RtcMeetingMedia::~RtcMeetingMedia() { watchMicrophoneFailures(nullptr); }

void RtcMeetingMedia::watchMicrophoneFailures(std::function<void()> failed)
{
    auto& adm = rtc::AudioDeviceModule::shared();
    if (failureListener_)
        adm.removeCaptureFailureListener(std::exchange(failureListener_, 0));
    if (failed)
        failureListener_ = adm.addCaptureFailureListener([failed = std::move(failed)](const std::string&) {
            rt::onMain(failed);
        });
}

std::vector<AudioDeviceEntry> RtcMeetingMedia::outputDevices()
{
    return wiringAudioEntries(rtc::AudioDeviceModule::shared().playoutDevices());
}

std::vector<AudioDeviceEntry> RtcMeetingMedia::inputDevices()
{
    return wiringAudioEntries(rtc::AudioDeviceModule::shared().captureDevices());
}

std::optional<std::uint32_t> RtcMeetingMedia::defaultOutputDevice()
{
    return wiringDefaultDevice(rtc::AudioDeviceModule::shared().playoutDevices());
}

std::optional<std::uint32_t> RtcMeetingMedia::defaultInputDevice()
{
    const std::uint32_t id = rtc::AudioDeviceModule::shared().defaultCaptureDevice();
    if (id != 0)
        return id;
    return wiringDefaultDevice(rtc::AudioDeviceModule::shared().captureDevices());
}

std::vector<AudioDevice> RtcAudioDevices::outputDevices() const
{
    return wiringCallDevices(rtc::AudioDeviceModule::shared().playoutDevices());
}

std::vector<AudioDevice> RtcAudioDevices::inputDevices() const
{
    return wiringCallDevices(rtc::AudioDeviceModule::shared().captureDevices());
}

std::optional<AudioDevice> RtcAudioDevices::defaultOutputDevice() const
{
    return wiringCallDefault(rtc::AudioDeviceModule::shared().playoutDevices());
}

std::optional<AudioDevice> RtcAudioDevices::defaultInputDevice() const
{
    return wiringCallDefault(rtc::AudioDeviceModule::shared().captureDevices());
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
    return source_()->sendRoomControl(command);
}

bool RtcMemberRoom::renameInRoom(const QString& nickName)
{
    auto client = source_();
    if (client->hasNoRoomNumber())
        return false;
    client->renameInRoom(nickName);
    return true;
}

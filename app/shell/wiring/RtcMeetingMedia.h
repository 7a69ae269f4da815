#pragma once

// The meeting page's media port and the member panels' room port over the
// shared real-time facade: audio devices from the engine's audio module,
// cameras, device commands, preview and video wishes from RTCClient; and the
// call window's audio device list from the same module.

#include "core/AudioDeviceList.h"
#include "meeting_controller/MeetingMediaPort.h"
#include "meeting_panels/MemberRoomPort.h"

#include <functional>
#include <memory>

class RTCClient;

class RtcMeetingMedia final : public MeetingMediaPort {
public:
    using ClientSource = std::function<std::shared_ptr<RTCClient>()>;
    explicit RtcMeetingMedia(ClientSource source);
    ~RtcMeetingMedia() override;

    std::vector<AudioDeviceEntry> outputDevices() override;
    std::vector<AudioDeviceEntry> inputDevices() override;
    std::optional<std::uint32_t> defaultOutputDevice() override;
    std::optional<std::uint32_t> defaultInputDevice() override;
    std::optional<std::uint32_t> chosenOutputDevice() override;
    std::optional<std::uint32_t> chosenInputDevice() override;
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override;
    void setCaptureDevice(std::shared_ptr<CaptureDevice> device) override;
    void sendDeviceCommand(const RTCDeviceCommandType& command) override;
    QWidget* localVideoView() override;
    void requestVideoStreams(const RemoteVideoList& streams) override;
    void setVideoSenderEnabled(bool enabled) override;
    void setLocalVideoMirror(bool mirror) override;
    void updateRecord(const QString& winMode, const RemoteVideoList& remoteVideo) override;
    void operateScreenShare(const ScreenShareOperateType& operation) override;
    void sendRoomControl(const RTCRoomControlCommandType& command) override;
    void watchMicrophoneFailures(std::function<void()> failed) override;

private:
    ClientSource source_;
    int failureListener_ = 0;
};

// The audio module's devices: their ids are what a device switch of the call
// hands to the module, the process's one choice.
class RtcAudioDevices final : public AudioDeviceList {
public:
    std::vector<AudioDevice> outputDevices() const override;
    std::vector<AudioDevice> inputDevices() const override;
    std::optional<AudioDevice> defaultOutputDevice() const override;
    std::optional<AudioDevice> defaultInputDevice() const override;
    std::optional<AudioDevice> chosenOutputDevice() const override;
    std::optional<AudioDevice> chosenInputDevice() const override;
};

class RtcMemberRoom final : public MemberRoomPort {
public:
    using ClientSource = std::function<std::shared_ptr<RTCClient>()>;
    explicit RtcMemberRoom(ClientSource source);

    std::shared_ptr<XmppJoinRoomItem> roomModule() const override;
    bool sendRoomControl(const RTCRoomControlCommandType& command) override;
    bool renameInRoom(const QString& nickName) override;

private:
    ClientSource source_;
};

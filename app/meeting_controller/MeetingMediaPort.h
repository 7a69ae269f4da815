#pragma once

// What the meeting page needs of the real-time facade besides RtcClientPort:
// the audio devices (ids of the audio module), the cameras, device
// commands, the local preview and the video wish list.

#include "media/CallCodes.h"
#include "media/RoomCodes.h"
#include "media/ShareCodes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CaptureDevice;
class QWidget;

struct AudioDeviceEntry {
    std::uint32_t id = 0;
    QString name; // the sound server's name
    QString description;
};

class MeetingMediaPort {
public:
    virtual ~MeetingMediaPort();

    // Speakers, and microphones without the monitors of outputs.
    virtual std::vector<AudioDeviceEntry> outputDevices() = 0;
    virtual std::vector<AudioDeviceEntry> inputDevices() = 0;
    virtual std::optional<std::uint32_t> defaultOutputDevice() = 0;
    virtual std::optional<std::uint32_t> defaultInputDevice() = 0;
    // The devices chosen for calls and meetings (a switch command chooses),
    // while they are listed.
    virtual std::optional<std::uint32_t> chosenOutputDevice() = 0;
    virtual std::optional<std::uint32_t> chosenInputDevice() = 0;

    virtual std::vector<std::shared_ptr<CaptureDevice>> captureDevices() = 0;
    virtual void setCaptureDevice(std::shared_ptr<CaptureDevice> device) = 0;

    virtual void sendDeviceCommand(const RTCDeviceCommandType& command) = 0;
    // The local camera preview (owned by the media layer).
    virtual QWidget* localVideoView() = 0;
    // An empty list pulls no remote video.
    virtual void requestVideoStreams(const RemoteVideoList& streams) = 0;
    virtual void setVideoSenderEnabled(bool enabled) = 0;
    virtual void setLocalVideoMirror(bool mirror) = 0;
    // The room control "updateRecord": the recording's layout.
    virtual void updateRecord(const QString& winMode, const RemoteVideoList& remoteVideo) = 0;

    // `failed` runs on the main thread whenever the microphone in use could
    // not be opened; an empty function ends the reports.
    virtual void watchMicrophoneFailures(std::function<void()> failed) = 0;

    // --- Devices and toolbar ---
    // Sharing from the meeting page: start, switch, pause, resume or end the local share.
    virtual void operateScreenShare(const ScreenShareOperateType& operation) = 0;

    // --- Statistics and recording ---
    // A room control (the cloud recording's start, pause, resume and stop).
    virtual void sendRoomControl(const RTCRoomControlCommandType& command) = 0;
};

/*
 * Stands in for the meeting's media port with plain fields, so a test can set up devices and read
 * back what the code under test asked for. Device queries answer straight from those fields, and
 * commands are turned into text lines appended to one list in call order, so content and sequence
 * can both be checked. The two audio switch commands also write the chosen ids, which later
 * queries compare with the device lists. Picking a camera and registering the microphone callback
 * are stored without a line.
 */
#pragma once

#include "meeting_controller/MeetingMediaPort.h"

#include "media/CaptureDevice.h"

#include <QStringList>
#include <QWidget>

#include <variant>

namespace testsupport {

// Devices from public fields; every command as a line ("speakerSwitch 3",
// "video mute=0", "request 0 streams", ...). A switch makes the choice, as
// the facade does.
class FakeMeetingMedia final : public MeetingMediaPort {
public:
    std::vector<AudioDeviceEntry> outputs;
    std::vector<AudioDeviceEntry> inputs;
    // Returned as it stands: unlike the choice below, a default is not checked against the device
    // list, and an empty value means there is no default.
    std::optional<std::uint32_t> defaultOutput;
    std::optional<std::uint32_t> defaultInput;
    // The process's choice (shown while listed).
    std::optional<std::uint32_t> chosenOutput;
    std::optional<std::uint32_t> chosenInput;
    std::vector<std::shared_ptr<CaptureDevice>> cameras;
    // Written by setCaptureDevice, which adds no line. A videoSwitch command does the reverse: it
    // adds its line and leaves this field as it was.
    std::shared_ptr<CaptureDevice> selectedCamera;
    // A real widget held by value, so the application object must exist before the fake is built.
    // localVideoView hands out its address while the fake keeps ownership, so the receiver must
    // not delete it.
    QWidget preview;
    QStringList commands;

    // Uses one string as both the unique id and the shown name, so a test can recognise the camera
    // by either.
    static std::shared_ptr<CaptureDevice> camera(const QString& id)
    {
        auto d = std::make_shared<CaptureDevice>();
        d->uniqueID = id;
        d->localizedName = id;
        return d;
    }

    std::vector<AudioDeviceEntry> outputDevices() override { return outputs; }
    std::vector<AudioDeviceEntry> inputDevices() override { return inputs; }
    std::optional<std::uint32_t> defaultOutputDevice() override { return defaultOutput; }
    std::optional<std::uint32_t> defaultInputDevice() override { return defaultInput; }
    std::optional<std::uint32_t> chosenOutputDevice() override { return listed(outputs, chosenOutput); }
    std::optional<std::uint32_t> chosenInputDevice() override { return listed(inputs, chosenInput); }
    // Gives the id back when some entry carries it, otherwise nothing; an empty id matches no
    // entry. With devices 1 and 2 listed, a choice of 3 reads as none. The stored field is not
    // cleared, so the choice shows again once device 3 is listed.
    static std::optional<std::uint32_t> listed(const std::vector<AudioDeviceEntry>& list,
                                               std::optional<std::uint32_t> id)
    {
        for (const auto& d : list)
            if (id && d.id == *id)
                return id;
        return std::nullopt;
    }
    std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override { return cameras; }
    void setCaptureDevice(std::shared_ptr<CaptureDevice> device) override { selectedCamera = std::move(device); }
    // Adds exactly one line for each command, in the order sent. Kinds without a branch become
    // "other", and a videoSwitch without a device leaves the id after the word empty.
    void sendDeviceCommand(const RTCDeviceCommandType& command) override
    {
        using C = RTCDeviceCommandTypeCases;
        // std::get_if takes a pointer to a std::variant, so the command is first viewed as its
        // variant type.
        const RTCDeviceCommandType::variant& v = command;
        if (auto* c = std::get_if<C::speakerSwitch>(&v)) {
            commands << QStringLiteral("speakerSwitch %1").arg(c->deviceId);
            // Stored without looking at outputs: after "speakerSwitch 3" the field holds 3 even if
            // no such device exists, and chosenOutputDevice is what hides it.
            chosenOutput = c->deviceId;
        } else if (auto* c = std::get_if<C::micSwitch>(&v)) {
            commands << QStringLiteral("micSwitch %1").arg(c->deviceId);
            chosenInput = c->deviceId;
        }
        else if (auto* c = std::get_if<C::video>(&v))
            commands << QStringLiteral("video mute=%1").arg(int(c->mute));
        else if (auto* c = std::get_if<C::mic>(&v))
            commands << QStringLiteral("mic mute=%1").arg(int(c->mute));
        else if (auto* c = std::get_if<C::speaker>(&v))
            commands << QStringLiteral("speaker mute=%1").arg(int(c->mute));
        else if (auto* c = std::get_if<C::receiveAudio>(&v))
            commands << QStringLiteral("receiveAudio stop=%1").arg(int(c->isStop));
        else if (auto* c = std::get_if<C::videoSwitch>(&v))
            commands << QStringLiteral("videoSwitch %1").arg(c->device ? c->device->uniqueID : QString());
        else
            commands << QStringLiteral("other");
    }
    QWidget* localVideoView() override { return &preview; }
    void requestVideoStreams(const RemoteVideoList& streams) override
    {
        // The count alone is recorded, not the streams, so dropping all remote video reads as
        // "request 0 streams".
        commands << QStringLiteral("request %1 streams").arg(streams.size());
    }
    void setLocalVideoMirror(bool mirror) override { commands << QStringLiteral("mirror %1").arg(int(mirror)); }
    void updateRecord(const QString& winMode, const RemoteVideoList& remoteVideo) override
    {
        commands << QStringLiteral("updateRecord %1 %2").arg(winMode).arg(remoteVideo.size());
    }
    void sendRoomControl(const RTCRoomControlCommandType& command) override
    {
        using R = RTCRoomControlCommandTypeCases;
        const RTCRoomControlCommandType::variant& v = command;
        if (auto* c = std::get_if<R::startRecord>(&v))
            commands << QStringLiteral("startRecord %1 %2").arg(c->winMode).arg(c->remoteVideo.size());
        else if (std::get_if<R::suspend>(&v))
            commands << QStringLiteral("suspend");
        else if (std::get_if<R::recovery>(&v))
            commands << QStringLiteral("recovery");
        else if (std::get_if<R::stop>(&v))
            commands << QStringLiteral("stop");
        else
            commands << QStringLiteral("room control");
    }
    // Keeps the callback without running it. A test plays the failure by calling microphoneFailed
    // itself, which must have been registered first, since calling an empty std::function throws.
    // A second registration replaces the first.
    void watchMicrophoneFailures(std::function<void()> failed) override { microphoneFailed = std::move(failed); }
    // What the page asked to run when the microphone cannot be opened.
    std::function<void()> microphoneFailed;
    void setVideoSenderEnabled(bool enabled) override
    {
        commands << QStringLiteral("videoSender %1").arg(int(enabled));
    }

    // Share commands: "startShare <id> <pid> screen=0 fluency=0",
    // "switchShare <id> <pid> screen=0 fluency=0 resume=0", "shareOther".
    void operateScreenShare(const ScreenShareOperateType& operation) override
    {
        using S = ScreenShareOperateTypeCases;
        // The chained arg calls fill the lowest remaining marker in turn, so their order must
        // follow the numbering in the pattern. A window share with id 7, process 70 and both flags
        // off gives "startShare 7 70 screen=0 fluency=0"; the casts to int make the flags print as
        // 0 or 1.
        const ScreenShareOperateType::variant& v = operation;
        if (auto* c = std::get_if<S::startShare>(&v))
            commands << QStringLiteral("startShare %1 %2 screen=%3 fluency=%4")
                            .arg(c->desktopId)
                            .arg(c->processId)
                            .arg(int(c->isScreen))
                            .arg(int(c->isFluency));
        else if (auto* c = std::get_if<S::switchShare>(&v))
            commands << QStringLiteral("switchShare %1 %2 screen=%3 fluency=%4 resume=%5")
                            .arg(c->desktopId)
                            .arg(c->processId)
                            .arg(int(c->isScreen))
                            .arg(int(c->isFluency))
                            .arg(int(c->shouldResume));
        else
            commands << QStringLiteral("shareOther");
    }
};

} // namespace testsupport

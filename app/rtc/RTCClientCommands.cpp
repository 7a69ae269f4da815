// Direct-call, meeting and device commands of the facade: each goes to the
// manager of the call in progress, chosen by the call type.

#include "rtc/RTCClient.h"

#include "rtc/RtcManagerPort.h"
#include "rtc/RtcRoomManagerPort.h"

#include "media/AudioDeviceChoice.h"
#include "media/CaptureDevice.h"
#include "media/CaptureDeviceProvider.h"
#include "media/RoomDevicePortrait.h"
#include "media/RtcCaptureController.h"
#include "signalling/models/Participants.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <nlohmann/json.hpp>

#include <QWidget>

#include <limits>
#include <variant>

namespace {

// Inherits the call operators of all its lambdas, so std::visit picks the lambda by the type of
// the alternative held. The visitor must accept each alternative, so a command type that gains one
// without a matching lambda here stops compiling instead of being ignored at run time.
template <class... Ts> struct CommandCases : Ts... {
    using Ts::operator()...;
};
// Deduces the bases from the lambdas in the braces, whose types have no name that could be written
// out.
template <class... Ts> CommandCases(Ts...) -> CommandCases<Ts...>;

} // namespace

// With no number the record has no "number" key at all; an empty number is still written, as an
// empty string.
void RTCClient::logRecord(const char* message, const std::optional<QString>& number) const
{
    nlohmann::json record = {{"message", message}};
    if (number)
        record["number"] = number->toStdString();
    report(record);
}

// --- Direct calls ---

void RTCClient::sendP2PDialCommand(const RTCP2PDialCommandType& command)
{
    using Cases = RTCP2PDialCommandTypeCases;
    std::visit(CommandCases{
                   [this](const Cases::call& c) {
                       logRecord("p2p拨打", c.number);
                       // The manager is called before callType_ changes, so code that runs inside
                       // call() still sees the previous type.
                       p2pManager->call(c.number, CallMediaMode::av);
                       callType_ = RTCCallType::p2p;
                   },
                   [this](const Cases::accept& c) {
                       logRecord("p2p接听");
                       // The completion goes to the manager. callType_ is set as soon as accept()
                       // returns, without looking at what the completion reports.
                       p2pManager->accept(CallMediaMode::av, c.complete);
                       callType_ = RTCCallType::p2p;
                   },
                   [this](const Cases::refuseCall&) {
                       logRecord("p2p拒接");
                       // refuse() runs while the manager still has its sid; clearSid() has to stay
                       // last. Hanging up below keeps the same order.
                       p2pManager->refuse();
                       callType_ = RTCCallType::none;
                       p2pManager->clearSid();
                   },
                   [this](const Cases::hangup&) {
                       logRecord("p2p挂断");
                       p2pManager->hangup();
                       callType_ = RTCCallType::none;
                       p2pManager->clearSid();
                   },
               },
               static_cast<const RTCP2PDialCommandType::variant&>(command));
}

void RTCClient::clearP2PResource()
{
    p2pManager->clearResource();
}

void RTCClient::refuseDirectCall(const QString& number)
{
    // callType_ stays as it is, so device commands keep reaching the call in progress while the
    // second caller is turned away.
    logRecord("p2p忙线拒接", number);
    p2pManager->refuseBusy(number);
}

// --- Meetings ---

void RTCClient::joinRoom(const QString& roomNumber, const QString& nickName, const QString& password,
                         bool isCloseVideo, bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly,
                         bool isWirelessScreenJoin, RoomCompletion completion)
{
    // A member who joins with the camera on is seen sooner when the camera
    // opens with the join's answer instead of once the media connected.
    roomManager->openCameraWhenAnswered(!isCloseVideo && !isScreenOnly && !isWirelessScreenJoin && !isBYOMCaptureDevice(),
                                        captureDevice());
    // The manager takes the microphone flag before the video flag, the reverse of this method's
    // own order; both are bool, so the compiler would not notice a swap. A screen-only join never
    // receives audio: isStopRecvAudio false with isScreenOnly true still passes true.
    roomManager->join(roomNumber, nickName, CallMediaMode::av, password, isCloseMic, isCloseVideo,
                      isStopRecvAudio || isScreenOnly, isScreenOnly, isWirelessScreenJoin, std::move(completion));
    // Set when join() returns, not when the completion runs, so device commands go to the meeting
    // manager from here on.
    callType_ = RTCCallType::room;
}

void RTCClient::rejoinRoom(const QString& roomNumber, const QString& nickName, const QString& password,
                           bool isCloseVideo, bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly,
                           bool isWirelessScreenJoin, RoomCompletion completion)
{
    // Takes the flags in the same order as join(). Unlike joinRoom, it does not touch the choice
    // of opening the camera with the answer.
    roomManager->rejoin(roomNumber, nickName, CallMediaMode::av, password, isCloseMic, isCloseVideo,
                        isStopRecvAudio || isScreenOnly, isScreenOnly, isWirelessScreenJoin, std::move(completion));
    callType_ = RTCCallType::room;
}

void RTCClient::sendRoomCommand(const RTCRoomCommandType& command)
{
    using Cases = RTCRoomCommandTypeCases;
    // Inviting others leaves callType_ alone; the other three commands reset it to none once the
    // manager has been told.
    std::visit(CommandCases{
                   [this](const Cases::inviteJoin& c) { roomManager->invite(c.numbers, c.idType); },
                   [this](const Cases::refuseJoin& c) {
                       roomManager->refuse(c.roomNumber);
                       callType_ = RTCCallType::none;
                   },
                   [this](const Cases::leave&) {
                       roomManager->leave();
                       callType_ = RTCCallType::none;
                   },
                   [this](const Cases::close&) {
                       roomManager->endMeeting();
                       callType_ = RTCCallType::none;
                   },
               },
               static_cast<const RTCRoomCommandType::variant&>(command));
}

void RTCClient::requestVideoStreams(const RemoteVideoList& streams)
{
    roomManager->pullVideoStreams(streams);
}

void RTCClient::setVideoSenderEnabled(bool enabled)
{
    roomManager->setVideoSenderEnabled(enabled);
}

void RTCClient::sendChatMessage(const QString& say, const QString& type, const QString& toNumber)
{
    roomManager->sendChatMessage(say, type, toNumber);
}

void RTCClient::renameInRoom(const QString& nickName)
{
    roomManager->changeNickName(nickName);
}

void RTCClient::sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::uint64_t timestampNs)
{
    // The manager takes a signed count: larger stamps are outside the contract.
    if (!usesBYOMCamera() || timestampNs > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return;
    // The check above has dropped larger stamps, so the cast cannot turn negative:
    // 9223372036854775807 passes, 9223372036854775808 does not get here.
    roomManager->sendCameraFrame(std::move(buffer), std::int64_t(timestampNs));
}

void RTCClient::stopBYOMCameraCapture()
{
    // Checked before the flag is touched, so a call made too early leaves it false and a later
    // call can still stop the capture.
    if (callType_ != RTCCallType::room || !isBYOMCaptureDevice() || !roomManager->isBYOMCameraActive())
        return;
    // Test and set at once: a second stop does nothing.
    bool expected = false;
    // The strong form does not fail spuriously; a weak one could skip the stop although the flag
    // was still false.
    if (!didStopRoomBYOMSystemCaptureForDirectPush.compare_exchange_strong(expected, true))
        return;
    roomManager->stopCaptureForExternalCameraFrames();
}

// Undoes stopBYOMCameraCapture and does nothing unless that method had set the flag. exchange()
// returns the old value, so of two callers at once only one restarts the camera.
void RTCClient::resumeRoomCameraCapture()
{
    // Cleared first, so that it is cleared even when the meeting has ended.
    if (!didStopRoomBYOMSystemCaptureForDirectPush.exchange(false))
        return;
    // With video muted the camera stays off; the device command that unmutes video starts it
    // later.
    if (callType_ != RTCCallType::room || roomManager->muteVideo())
        return;
    startRoomCamera(true);
}

void RTCClient::startRoomCamera(bool applyTarget)
{
    // The encode values are applied before the capture starts, so it begins with them.
    if (applyTarget)
        roomManager->applyCameraEncodeValue();
    roomManager->startCapture(captureDevice());
}

// --- Devices ---

void RTCClient::sendDeviceCommand(const RTCDeviceCommandType& command)
{
    using Cases = RTCDeviceCommandTypeCases;
    // Read once, so that the type and the manager chosen from it agree for the whole command even
    // if callType_ changes meanwhile.
    const RTCCallType type = callType_.load();
    RtcMediaManagerPort* manager = nullptr;
    if (type == RTCCallType::room)
        manager = roomManager.get();
    else if (type == RTCCallType::p2p)
        manager = p2pManager.get();

    // Handled ahead of the visit because it must store the device even when there is no manager;
    // its lambda below is empty and only completes the set of cases.
    if (const auto* c = std::get_if<Cases::videoSwitch>(&command)) {
        // The choice is kept even outside a call.
        setCaptureDevice(c->device);
        if (!manager)
            return;
        // The old capture is stopped before the new device starts. Only a meeting has encode
        // values to apply in between.
        manager->stopCapture();
        if (type == RTCCallType::room)
            roomManager->applyCameraEncodeValue();
        manager->startCapture(c->device);
        return;
    }
    // The devices are chosen for the process, whatever runs: a call or a
    // meeting that starts later opens them. The manager hears of them for
    // what its connection does besides.
    if (const auto* c = std::get_if<Cases::micSwitch>(&command))
        audioDevices_->chooseMicrophone(c->deviceId);
    else if (const auto* c = std::get_if<Cases::speakerSwitch>(&command))
        audioDevices_->chooseSpeaker(c->deviceId);
    // Outside a call the mute and receive commands end here without effect; the microphone and
    // speaker choices above have already been made.
    if (!manager)
        return;
    std::visit(CommandCases{
                   [manager](const Cases::speaker& c) { manager->setMuteSpeaker(c.mute); },
                   [manager](const Cases::mic& c) { manager->setMuteMic(c.mute); },
                   [this, manager, type](const Cases::video& c) {
                       if (type == RTCCallType::room) {
                           // The user's own member record is updated before the manager is told.
                           // Without a module or own record only this step is skipped.
                           if (const auto module = roomManager->roomModule(); module && module->myself_info)
                               module->myself_info->isCloseVideo = c.mute;
                       }
                       manager->setMuteVideo(c.mute);
                       // Muting also stops the capture. Unmuting in a meeting goes through
                       // startRoomCamera for the encode values; a direct call starts the chosen
                       // device as it is.
                       if (c.mute)
                           manager->stopCapture();
                       else if (type == RTCCallType::room)
                           startRoomCamera(true);
                       else
                           manager->startCapture(captureDevice());
                   },
                   [manager](const Cases::speakerSwitch& c) { manager->setSpeakerIndex(c.deviceId); },
                   [manager](const Cases::micSwitch& c) { manager->setMicrophoneIndex(c.deviceId); },
                   [](const Cases::videoSwitch&) {},
                   [this, manager, type](const Cases::receiveAudio& c) {
                       // A direct call has no per-member audio connections, so stopping reception
                       // mutes the speaker instead. Past this return the type can only be room.
                       if (type == RTCCallType::p2p) {
                           manager->setMuteSpeaker(c.isStop);
                           return;
                       }
                       roomManager->setIsStopRecvAudio(c.isStop);
                       const auto module = roomManager->roomModule();
                       if (!module || !module->roomInfo || !module->roomInfo->participants_exist)
                           return;
                       // A copy, so the loop does not depend on the module's list staying
                       // unchanged while connections are added and removed.
                       const auto members = *module->roomInfo->participants_exist;
                       const std::weak_ptr<RTCClient> weak = weak_from_this();
                       for (const auto& member : members) {
                           // Locked anew for each member: the client is kept alive for one step at
                           // a time, and the remaining members are skipped once it is gone.
                           const auto self = weak.lock();
                           if (!self || !member)
                               continue;
                           if (c.isStop)
                               self->roomManager->removeAudioPeerConnection(member->number.value_or(QString()));
                           else
                               self->roomManager->addAudioPeerConnection(member);
                       }
                   },
               },
               static_cast<const RTCDeviceCommandType::variant&>(command));
}

// Lists the cameras without null entries and, if no device is chosen yet, takes the first as the
// choice. A provider list of null, A, B returns A, B and selects A; an earlier choice is kept. The
// lock is taken only after the provider has answered.
std::vector<std::shared_ptr<CaptureDevice>> RTCClient::captureDevices()
{
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    for (auto& device : cameras_->captureDevices())
        if (device)
            devices.push_back(std::move(device));
    std::lock_guard guard(fieldsLock);
    if (!captureDevice_ && !devices.empty())
        captureDevice_ = devices.front();
    return devices;
}

void RTCClient::setCaptureDevice(std::shared_ptr<CaptureDevice> device)
{
    // A null device clears the choice, and the next captureDevices() call then selects the first
    // camera again.
    std::lock_guard guard(fieldsLock);
    captureDevice_ = std::move(device);
}

bool RTCClient::isBYOMCaptureDevice() const
{
    return RtcCaptureController::isBYOMCameraDevice(captureDevice().get());
}

// Portrait means strictly narrower than high: 1080 by 1920 is, 1920 by 1080 and a square are not.
// A BYOM device with no stored size counts as portrait, while no device or an empty format list
// counts as landscape.
bool RTCClient::isPortraitCapture() const
{
    const auto device = captureDevice();
    if (!device)
        return false;
    if (RtcCaptureController::isBYOMCameraDevice(device.get())) {
        const auto size = RoomDevicePortrait::storedVideoSize();
        return !size || size->width() < size->height();
    }
    // The camera's native format: the first the platform lists.
    if (device->formats.empty())
        return false;
    return device->formats.front().width < device->formats.front().height;
}

bool RTCClient::usesBYOMCamera() const
{
    // The type is tested first, so the manager is asked only during a meeting.
    return callType_ == RTCCallType::room && roomManager->isBYOMCameraActive();
}

QWidget* RTCClient::localVideoView() const
{
    switch (callType_.load()) {
    case RTCCallType::room:
        return roomManager->localVideoView();
    case RTCCallType::p2p:
        return p2pManager->localVideoView();
    case RTCCallType::none:
        break;
    }
    // Outside a call each request builds a new widget without a parent, so the caller has to give
    // it one or delete it. Like any QWidget it must be created on the GUI thread.
    return new QWidget;
}

void RTCClient::setLocalVideoMirror(bool isMirror)
{
    switch (callType_.load()) {
    case RTCCallType::room:
        roomManager->setLocalVideoMirror(isMirror);
        break;
    case RTCCallType::p2p:
        p2pManager->setLocalVideoMirror(isMirror);
        break;
    // Nothing is stored here, so a mirror setting given outside a call is dropped.
    case RTCCallType::none:
        break;
    }
}

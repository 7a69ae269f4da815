#pragma once

#include "rtc/RtcMediaManagerPort.h"

#include "media/CallCodes.h"
#include "media/RoomCodes.h"
#include "media/ShareCodes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Participants;
class XmppJoinRoomItem;
namespace rtc {
class VideoFrameBuffer;
}

// The meeting manager as the facade drives it.
class RtcRoomManagerPort : public RtcMediaManagerPort {
public:
    ~RtcRoomManagerPort() override;

    // Meeting state the facade reads.
    virtual std::shared_ptr<XmppJoinRoomItem> roomModule() const = 0;
    virtual std::optional<QString> roomNumber() const = 0;
    virtual std::optional<QString> shareNumber() const = 0;
    virtual bool muteVideo() const = 0;
    virtual bool isVideoDataDeleted() const = 0;
    virtual void setIsVideoDataDeleted(bool deleted) = 0;
    // The logged-in user's signalling identity (the "jid" header).
    virtual void setCurJid(const std::optional<QString>& jid) = 0;
    // The web token (the "vwt" header).
    virtual std::optional<QString> token() const = 0;
    virtual void setToken(const std::optional<QString>& token) = 0;

    // Releases the meeting's media and state, then sets the presence online.
    virtual void resetStatus() = 0;
    // Closes every connection and clears the room state.
    virtual void cleanRoomResource() = 0;

    // --- Meeting commands the facade forwards ---
    using RoomCompletion = std::function<void(RoomStatusCode code)>;
    // Joins (or rejoins after a lost connection); the completion gets the
    // join result once.
    virtual void join(const QString& roomNumber, const QString& nickName, CallMediaMode mediaMode,
                      const QString& password, bool isCloseMic, bool isCloseVideo, bool isStopRecvAudio,
                      bool isScreenOnly, bool isWirelessScreenJoin, RoomCompletion completion) = 0;
    virtual void rejoin(const QString& roomNumber, const QString& nickName, CallMediaMode mediaMode,
                        const QString& password, bool isCloseMic, bool isCloseVideo, bool isStopRecvAudio,
                        bool isScreenOnly, bool isWirelessScreenJoin, RoomCompletion completion) = 0;
    // The camera the next join opens once it is answered, while its media
    // connect (null: the front one), or none (`open` false). The meeting's
    // later camera-on finds it running.
    virtual void openCameraWhenAnswered(bool open, std::shared_ptr<CaptureDevice> device) = 0;
    virtual void invite(const QStringList& numbers, const QString& idType) = 0;
    virtual void refuse(const QString& roomNumber) = 0;
    virtual void leave() = 0;
    virtual void endMeeting() = 0;
    // The whole wish list of received member videos.
    virtual void pullVideoStreams(const RemoteVideoList& list) = 0;
    virtual void setVideoSenderEnabled(bool enable) = 0;
    virtual void sendChatMessage(const QString& say, const QString& type, const QString& toNumber) = 0;
    virtual void changeNickName(const QString& nickName) = 0;
    // The logged-in user's signalling identity ("" before login).
    virtual QString curJid() const = 0;
    virtual bool isStopRecvAudio() const = 0;
    virtual void setIsStopRecvAudio(bool stop) = 0;
    virtual void addAudioPeerConnection(const std::shared_ptr<Participants>& member) = 0;
    virtual void removeAudioPeerConnection(const QString& number) = 0;
    // Applies the camera target (size, frame rate, bit rate) to the capture.
    virtual void applyCameraEncodeValue() = 0;
    // A share runs in the meeting and the selected camera is the room
    // device's virtual one: camera frames are pushed in from outside.
    virtual bool isBYOMCameraActive() const = 0;
    // One pushed camera frame (time stamp in nanoseconds).
    virtual void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::int64_t timestampNs) = 0;
    // Stops the camera but keeps accepting pushed camera frames.
    virtual void stopCaptureForExternalCameraFrames() = 0;

    // "number:width*height" entries of a recording's streams.
    virtual QStringList recordRemoteVideoList(const RemoteVideoList& list) const = 0;

    // Reports a wireless share's outcome to the manager's listeners.
    virtual void notifyWirelessShareStatus(bool isSuccess, const WirelessShareCode& code) = 0;
    // Joins `roomNumber` to share the source into it.
    virtual void startWirelessShare(const QString& qpNumber, const QString& roomNumber, std::int64_t desktopId,
                                    std::int64_t processId, bool isScreen, bool isFluency, const QString& nickName,
                                    bool isCloseMic, bool isCloseVideo, bool isRecvAudio, bool isMultiShare) = 0;

    // --- Sharing the screen into the meeting ---
    // Opens the meeting's share stream; capture starts once it is published.
    virtual void startShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) = 0;
    // Moves the running share to another source in place.
    virtual void switchShareWindow(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) = 0;
    // Tells the meeting the share pauses (true) or resumes (false).
    virtual void pauseResumeShare(bool pause) = 0;
    // Stores the new source and captures it; captures the stored one again.
    virtual void restartScreenCapture(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) = 0;
    virtual void startScreenCapture() = 0;
    virtual void stopShare() = 0;
    // The desktop capture of the share publish connection on the framework
    // path: its smoothness, and its stop (a pause or the end of the share);
    // nothing while no share is published.
    virtual void setShareFluencyPreferred(bool isFluency) = 0;
    virtual void stopShareCapture() = 0;
};

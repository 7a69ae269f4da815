#pragma once

#include "media/AcvConference.h"
#include "media/AcvP2P.h"
#include "media/CallCodes.h"
#include "media/LoginCodes.h"
#include "media/RoomCodes.h"
#include "signalling/XmppResponseCallback.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class RTCClientProtocol;
class ShareInputProtocol;
class XmppJoinRoomItem;
namespace rtc {
class VideoFrameBuffer;
}

// The real-time facade as the screens see it. RTCClient is the real one;
// tests use FakeRtcClient. Completions run on the signalling thread (a
// time-out on the main thread) and are called exactly once.
class RtcClientPort {
public:
    virtual ~RtcClientPort();

    // Listeners: held weakly by the facade and both managers; each sender
    // delivers an event once per listener.
    virtual void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) = 0;
    virtual void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) = 0;
    virtual void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) = 0;

    virtual bool debugOSTag() const = 0;
    virtual void setDebugOSTag(bool tag) = 0;

    // Sign-in and presence.
    virtual void login(const QString& account, const QString& password, RTCResourceType resource,
                       XmppResponseCallback completion) = 0;
    virtual void logout() = 0;
    virtual void setPresence(RTCPresenceStatus presence, bool clear) = 0;
    virtual RTCPresenceStatus presence() const = 0;

    // Queries after login. An empty number asks for the own record.
    virtual void queryUserInfo(const QString& number, XmppUserItemsCallback completion) = 0;
    virtual void requestWebToken(XmppResponseCallback completion) = 0;
    virtual void queryRoomInfo(const QString& room, const QString& number) = 0;
    virtual void queryConfigInfo(const QString& ownNumber, XmppConfigItemCallback completion) = 0;
    virtual void queryMemberInfo(const QString& number, XmppResponseCallback completion) = 0;

    // State of the call or meeting in progress.
    virtual RTCCallType callType() const = 0;
    virtual bool isRoomCall() const = 0;
    virtual QString currentSid() const = 0;
    virtual std::optional<QString> shareNumber() const = 0;
    virtual std::shared_ptr<XmppJoinRoomItem> roomModule() const = 0;
    virtual bool hasNoRoomNumber() const = 0;
    virtual bool isRoomVideoMuted() const = 0;
    virtual bool isVideoDataDeleted() const = 0;
    virtual void setIsVideoDataDeleted(bool deleted) = 0;
    virtual bool hasNoPendingOffer() const = 0;
    virtual AcvP2P acvP2P() const = 0;
    virtual AcvConference acvConference() const = 0;

    // The room device's camera: true only while a meeting runs whose camera
    // source is the room device; read from any thread, without waiting.
    virtual bool usesBYOMCamera() const = 0;
    // One room-device frame for the meeting's camera; dropped unless
    // usesBYOMCamera() holds. Any thread; the buffer is not kept afterwards.
    virtual void sendCameraFrame(std::shared_ptr<const rtc::VideoFrameBuffer> buffer, std::uint64_t timestampNs) = 0;

    // Meetings: join or rejoin through the meeting manager. The completion
    // may run on any thread, once per join.
    using RoomCompletion = std::function<void(RoomStatusCode code)>;
    virtual void joinRoom(const QString& roomNumber, const QString& nickName, const QString& password,
                          bool isCloseVideo, bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly,
                          bool isWirelessScreenJoin, RoomCompletion completion) = 0;
    virtual void rejoinRoom(const QString& roomNumber, const QString& nickName, const QString& password,
                            bool isCloseVideo, bool isCloseMic, bool isStopRecvAudio, bool isScreenOnly,
                            bool isWirelessScreenJoin, RoomCompletion completion) = 0;

    // Statistics of the current call or meeting; nothing outside one.
    virtual void startMediaStats(bool start) = 0;

    // Contacts: a query's reply holds the list under "contact", an add,
    // change or removal answers with "return_code". The completion, when
    // given, gets the reply once.
    virtual void sendContactCommand(const RTCContactCommandType& command, XmppResponseCallback completion) = 0;

    // A wireless screen share to a typed number: the target is asked about
    // first; the outcome comes through didWirelessShareStatus.
    virtual void startWirelessShare(const QString& oriNumber, const QString& number, std::int64_t desktopId,
                                    std::int64_t processId, bool isScreen, bool isFluency, const QString& nickName,
                                    const std::shared_ptr<ShareInputProtocol>& shareDelegate, bool isCloseMic,
                                    bool isCloseVideo, bool isRecvAudio, bool isMultiShare, bool isConnected) = 0;
};

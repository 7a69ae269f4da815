#pragma once

#include "media/LoginCodes.h"

#include "runtime/Observable.h"

#include <QString>

#include <memory>
#include <optional>

class RTCClientProtocol;
class RtcEnvironment;
class ShareInputProtocol;
class XMPPClientPort;
class XmppJoinRoomItem;

// The meeting manager as the facade drives it. The manager raises its events
// on its own listener set, under its own lock, on its own thread.
class RtcRoomManagerPort {
public:
    virtual ~RtcRoomManagerPort();

    // Wiring, done once by the facade when it is created.
    virtual void setXmppClient(std::shared_ptr<XMPPClientPort> xmppClient) = 0;
    virtual void setEnvironment(std::weak_ptr<RtcEnvironment> environment) = 0;
    // Subscribes or ends the meeting notifications (its own owner key).
    virtual void registerXmppCallbacks() = 0;
    virtual void removeXmppCallbacks() = 0;

    virtual void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) = 0;
    virtual void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) = 0;
    // Held weakly; null clears it.
    virtual void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) = 0;
    virtual void setDebugOSTag(bool tag) = 0;

    // The manager's presence: the current value first, then every change.
    virtual rx::Observable<RTCPresenceStatus> presenceSubject() const = 0;

    // Meeting state the facade reads.
    virtual std::optional<QString> sid() const = 0;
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

    virtual void startMediaStats(bool start) = 0;
    // Releases the meeting's media and state, then sets the presence online.
    virtual void resetStatus() = 0;
    // Closes every connection and clears the room state.
    virtual void cleanRoomResource() = 0;
};

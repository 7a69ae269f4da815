#pragma once

// What the application core (the shell's Application) needs of the real-time
// layer: set-up, login and presence, the few commands it sends itself, and the
// ten events it answers. The shell binds it to RTCClient; tests use
// testsupport::FakeAppRtc.

#include "media/LoginCodes.h"
#include "media/RoomCodes.h"
#include "signalling/XmppResponseCallback.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ShareInputProtocol;
class XmppInviteRoomItem;

// The ten events the application answers. Each may arrive on any thread.
class AppRtcEvents {
public:
    virtual ~AppRtcEvents();

    virtual void didLoginStatusChanged(RTCLoginStatus status, RTCLoginFailure error) = 0;
    virtual void didLogOff() = 0;
    virtual void didUserInfoChanged(const RTCUserChangeType& type) = 0;
    virtual void didIncomingCall(const QString& remoteNum, const QString& nickName, const QString& avatarID,
                                 bool hasVideo) = 0;
    virtual void didP2PSynergy(std::optional<bool> accept) = 0;
    virtual void didHangupCall() = 0;
    virtual void didRecvRoomCommand(const std::shared_ptr<XmppInviteRoomItem>& item) = 0;
    virtual void didAcceptByOther() = 0;
    virtual void didRefuseByOther() = 0;
    virtual void didRoomBookChanged() = 0;
};

class AppRtcPort {
public:
    using ReportCallback = std::function<void(const nlohmann::json& record)>;

    // The five trailing flags of startWirelessShare, in parameter order.
    struct WirelessShareFlags {
        bool isCloseMic = false;
        bool isCloseVideo = false;
        bool isRecvAudio = false;
        bool isMultiShare = false;
        // A share into the target's room is refused while this is set.
        bool isConnected = false;
    };
    struct WirelessShare {
        QString ownNumber;
        QString target;
        std::int32_t winID = 0;
        std::int32_t pid = 0;
        bool isScreen = false;
        bool isFluency = false;
        QString nickName;
        std::shared_ptr<ShareInputProtocol> delegate;
        WirelessShareFlags flags;
    };

    virtual ~AppRtcPort();

    // Server address and port for the signalling login, and the function that
    // receives the layer's log records.
    virtual void setup(const QString& server, std::int32_t port, ReportCallback reportCallback) = 0;
    // Held weakly.
    virtual void addDelegate(const std::shared_ptr<AppRtcEvents>& delegate) = 0;
    virtual void setDebugOSTag(bool tag) = 0;

    virtual void login(const QString& account, const QString& password, RTCResourceType resource) = 0;
    virtual void logout() = 0;
    virtual RTCPresenceStatus presence() const = 0;
    virtual void setPresence(RTCPresenceStatus presence, bool clear) = 0;

    virtual void sendRoomCommand(const RTCRoomCommandType& command) = 0;
    // Refuses the incoming direct call from `number` (busy).
    virtual void refuseDirectCall(const QString& number) = 0;
    virtual void clearP2PResource() = 0;
    virtual void startWirelessShare(const WirelessShare& share) = 0;
    // As the process quits (main thread): every capture (the screen
    // recorder's, the cameras', the desktops') stops and every media
    // connection closes before this returns; no frame is delivered after.
    virtual void shutdownMedia() = 0;
};

#pragma once

#include "rtc/RtcMediaManagerPort.h"

#include <QString>

#include <memory>
#include <optional>

class XmppJoinRoomItem;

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
};

#pragma once

// What the member panels need of the real-time layer: the shared join record
// and the host's room controls. The meeting controller hands its own
// implementation in; tests use a recording fake.

#include "media/RoomCodes.h"

#include <QString>

#include <memory>

class XmppJoinRoomItem;

class MemberRoomPort {
public:
    virtual ~MemberRoomPort() = default;

    // The join record the real-time layer keeps (the same object); null outside a meeting.
    virtual std::shared_ptr<XmppJoinRoomItem> roomModule() const = 0;
    // False when the command was refused before anything went out.
    virtual bool sendRoomControl(const RTCRoomControlCommandType& command) = 0;
    // False when nothing went out (no current room).
    virtual bool renameInRoom(const QString& nickName) = 0;
};

#pragma once

#include "signalling/BaseRequest.h"
#include "signalling/RoomControlType.h"

#include <QString>

// A host's control of a whole meeting. Recording controls take the window
// mode and streams from the base's winMode and remoteVideo.
class RoomControlRequest : public BaseRequest {
public:
    RoomControlRequest()
    {
        reqType = 2;
        reqSubType = 10;
        recvType = QStringLiteral("msg_room_status_other");
    }

    QString room;            // the meeting
    QString qpNumber;        // the own number
    QString toNumber;        // the member concerned: new host, co-host or presenter
    QString chat_permission; // "free", "public_only", "private_host_only" or "no_chatting"
    RoomControlType controlType = RoomControlType::resetHost;
};

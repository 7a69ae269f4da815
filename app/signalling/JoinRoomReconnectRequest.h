#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Joins a meeting again after the connection to it was lost.
class JoinRoomReconnectRequest : public BaseRequest {
public:
    JoinRoomReconnectRequest()
    {
        reqType = 2;
        reqSubType = 17;
        recvType = QStringLiteral("answer_join_srs_room_reconnect");
    }

    QString room;     // the meeting number
    QString qpNumber; // the own number
    QString nickName; // the name shown in the meeting
    QString password; // the meeting password, when it has one
    bool isCloseMic = false;
    bool isCloseVideo = false;
    bool isScreenOnly = false;         // only to share a screen
    bool isWirelessScreenJoin = false; // from a wireless screen projection
};

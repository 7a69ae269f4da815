#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Joins a meeting.
class JoinRoomRequest : public BaseRequest {
public:
    JoinRoomRequest()
    {
        reqType = 2;
        reqSubType = 3;
        recvType = QStringLiteral("answer_join_room");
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

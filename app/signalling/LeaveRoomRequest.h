#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Leaves a meeting.
class LeaveRoomRequest : public BaseRequest {
public:
    LeaveRoomRequest()
    {
        reqType = 2;
        reqSubType = 5;
        recvType = QStringLiteral("act_leave_room");
    }

    QString room;     // the meeting left
    QString qpNumber; // the own number
};

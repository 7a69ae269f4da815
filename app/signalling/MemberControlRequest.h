#pragma once

#include "signalling/BaseRequest.h"
#include "signalling/MemberControlType.h"

#include <QString>

// A host's order to one member of a meeting.
class MemberControlRequest : public BaseRequest {
public:
    MemberControlRequest()
    {
        reqType = 2;
        reqSubType = 9;
        recvType = QStringLiteral("Member_Control");
    }

    QString room;     // the meeting
    QString qpNumber; // the own number
    QString toNumber; // the member being controlled
    MemberControlType controlType = MemberControlType::leaveRoom;
};

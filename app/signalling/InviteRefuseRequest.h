#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Refuses an invitation into a meeting.
class InviteRefuseRequest : public BaseRequest {
public:
    InviteRefuseRequest()
    {
        reqType = 2;
        reqSubType = 7;
        recvType = QStringLiteral("msg_invite_refuse");
    }

    QString room;     // the meeting whose invitation is refused
    QString qpNumber; // the own number
};

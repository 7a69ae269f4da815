#pragma once

#include "signalling/BaseRequest.h"
#include "signalling/MemberOperateType.h"

#include <QString>

// Something the user did in a meeting that the other members must learn of.
class MemberOperateRequest : public BaseRequest {
public:
    MemberOperateRequest()
    {
        reqType = 2;
        reqSubType = 11;
        recvType = QStringLiteral("msg_room_status");
    }

    QString room;     // the meeting
    QString qpNumber; // the own number
    QString stType;   // the stream type
    MemberOperateType controlType = MemberOperateType::openVideo;
    QString say;      // chat text
    QString type;     // chat kind
    QString toNumber; // chat recipient
    QString nickName; // new display name
};

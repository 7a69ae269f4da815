#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Tells the service that a downlink of a meeting broke.
class DisconnectRequest : public BaseRequest {
public:
    DisconnectRequest()
    {
        reqType = 2;
        reqSubType = 14;
        recvType = QStringLiteral("answer_disconn");
    }

    QString room;     // the meeting
    QString qpNumber; // the own number
    QString dflag;    // the disconnect flag
};

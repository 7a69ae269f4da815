#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Reports the codec capability of this client.
class ReportVNumRequest : public BaseRequest {
public:
    ReportVNumRequest()
    {
        reqType = 2;
        reqSubType = 13;
        recvType = QStringLiteral("null");
    }

    QString room;     // the meeting
    QString qpNumber; // the own number
    QString vnum;     // the capability value
};

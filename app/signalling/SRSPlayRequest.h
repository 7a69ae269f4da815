#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Tells the service that a stream's connection came up.
class SRSPlayRequest : public BaseRequest {
public:
    SRSPlayRequest()
    {
        reqType = 2;
        reqSubType = 15;
        recvType = QStringLiteral("act_srs_play");
    }

    QString room;            // the meeting
    QString qpNumber;        // the own number
    QString vStreamProperty; // the property of the played stream
};

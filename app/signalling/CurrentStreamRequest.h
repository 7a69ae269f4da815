#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

#include <cstdint>

// Asks for the streams of the current window; the streams are the base's remoteVideo.
class CurrentStreamRequest : public BaseRequest {
public:
    CurrentStreamRequest()
    {
        reqType = 2;
        reqSubType = 12;
        recvType = QStringLiteral("answer_req_pg");
    }

    QString room;        // the meeting
    QString qpNumber;    // the own number
    QString requestType; // sent as "reqType"
    std::int32_t local = 0;
};

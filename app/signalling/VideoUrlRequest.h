#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Asks which media-server address serves the streams in the base's remoteVideo.
class VideoUrlRequest : public BaseRequest {
public:
    VideoUrlRequest()
    {
        reqType = 2;
        reqSubType = 16;
        recvType = QStringLiteral("answer_req_srs_pg");
    }

    QString roomId; // the meeting
    QString number; // the own number
};

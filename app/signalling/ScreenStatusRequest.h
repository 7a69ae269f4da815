#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Announces that a screen share started or stopped.
class ScreenStatusRequest : public BaseRequest {
public:
    ScreenStatusRequest()
    {
        reqType = 3;
        reqSubType = 5;
        recvType = QStringLiteral("Screen_Status");
    }

    QString to;          // the peer's full address
    QString sid;         // the call's session identifier
    QString version;     // the peer's signalling version
    bool status = false; // true: started
};

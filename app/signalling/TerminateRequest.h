#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

#include <cstdint>

// Ends a direct call.
class TerminateRequest : public BaseRequest {
public:
    TerminateRequest()
    {
        reqType = 3;
        reqSubType = 6;
        recvType = QStringLiteral("session-terminate");
    }

    QString to;               // the peer's full address
    QString sid;              // the call's session identifier
    QString version;          // the peer's signalling version
    std::uint64_t reason = 0; // 0 success, 1 busy, 2 decline, 3 incompatible parameters
};

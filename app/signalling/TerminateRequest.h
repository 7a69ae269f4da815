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

    // The reason as the wire writes it: "success", "busy", "decline",
    // "incompatible-parameters", or empty for any other value.
    const char* reasonText() const
    {
        switch (reason) {
        case 0: return "success";
        case 1: return "busy";
        case 2: return "decline";
        case 3: return "incompatible-parameters";
        default: return "";
        }
    }
};

#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

#include <cstdint>

// Asks the service for the signalling configuration.
class QueryConfigRequest : public BaseRequest {
public:
    QueryConfigRequest()
    {
        reqType = 0;
        reqSubType = 4;
        recvType = QStringLiteral("notice_config_info");
    }

    std::int32_t ver = 0;
    QString qpNumber; // the own number
};

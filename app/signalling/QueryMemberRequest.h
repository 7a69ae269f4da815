#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

#include <cstdint>

// Asks the service for the membership information of the own number.
class QueryMemberRequest : public BaseRequest {
public:
    QueryMemberRequest()
    {
        reqType = 1;
        reqSubType = 0;
        recvType = QStringLiteral("notice_member_info");
    }

    std::int32_t ver = 0;
    QString qpNumber; // the own number
};

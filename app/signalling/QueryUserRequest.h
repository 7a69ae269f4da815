#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Asks for a user's record; an empty number asks for the own one.
class QueryUserRequest : public BaseRequest {
public:
    QueryUserRequest()
    {
        reqType = 1;
        reqSubType = 1;
        recvType = QStringLiteral("query_user");
    }

    QString qpNumber;     // the number asked for
    bool reqTurn = false; // include the TURN servers
    bool shareScreen = false;
};

#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Asks for the information of one room.
class RoomInfoRequest : public BaseRequest {
public:
    RoomInfoRequest()
    {
        reqType = 2;
        reqSubType = 2;
        recvType = QStringLiteral("answer_get_rooms");
    }

    QString roomId;   // the room asked about
    QString qpNumber; // the own number
};

#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Joins a meeting with a wireless screen share.
class ShareScreenRequest : public BaseRequest {
public:
    ShareScreenRequest() : ShareScreenRequest(QStringLiteral("answer_share_screen_join")) {}
    // Waits for `recvType`; unlike the base, the plain action forms stay selected.
    explicit ShareScreenRequest(const QString& recvType)
    {
        reqType = 2;
        reqSubType = 8;
        this->recvType = recvType;
    }

    QString room;     // the meeting
    QString qpNumber; // the own number
    QString nickName; // the name of the share
};

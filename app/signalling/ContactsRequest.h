#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Fetches the contact list changed since a version.
class ContactsRequest : public BaseRequest {
public:
    ContactsRequest()
    {
        reqType = 1;
        reqSubType = 4;
        recvType = QStringLiteral("get-contact");
    }

    QString version; // the contact-list version held
};

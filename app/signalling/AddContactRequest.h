#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Adds a contact.
class AddContactRequest : public BaseRequest {
public:
    AddContactRequest()
    {
        reqType = 1;
        reqSubType = 5;
        recvType = QStringLiteral("contact-add");
    }

    QString name;
    QString qpNumber;        // the contact's number
    bool autoAccept = false; // answer the contact's calls automatically
};

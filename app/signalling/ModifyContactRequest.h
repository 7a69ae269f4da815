#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Changes a contact.
class ModifyContactRequest : public BaseRequest {
public:
    ModifyContactRequest()
    {
        reqType = 1;
        reqSubType = 6;
        recvType = QStringLiteral("contact-update");
    }

    QString name;
    QString qpNumber;   // the contact's number
    QString lastNumber; // the new number; empty keeps qpNumber
    bool autoAccept = false;
};

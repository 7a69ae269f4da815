#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Removes a contact.
class DeleteContactRequest : public BaseRequest {
public:
    DeleteContactRequest()
    {
        reqType = 1;
        reqSubType = 7;
        recvType = QStringLiteral("contact-delete");
    }

    QString qpNumber;
};

#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

#include <cstdint>

// Logs the account in; the fields are the arguments of the login.
class LoginRequest : public BaseRequest {
public:
    LoginRequest()
    {
        reqType = 0;
        reqSubType = 0;
        recvType = QStringLiteral("Base_Login");
    }

    QString userName; // the account
    QString password;
    QString server; // host
    std::int32_t port = 0;
    QString version;           // the application's version text
    std::int32_t resource = 0; // client-kind code, sent as the login's source
};

#pragma once

#include "signalling/BaseHandler.h"

// Logs in with a LoginRequest.
class LoginHandler : public BaseHandler {
public:
    explicit LoginHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

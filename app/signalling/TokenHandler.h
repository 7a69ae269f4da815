#pragma once

#include "signalling/BaseHandler.h"

// Asks for the web token ("get-webtoken"); takes any request of member key 2.
class TokenHandler : public BaseHandler {
public:
    explicit TokenHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

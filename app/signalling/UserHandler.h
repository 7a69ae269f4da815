#pragma once

#include "signalling/BaseHandler.h"

// Sends the user query ("query_user").
class UserHandler : public BaseHandler {
public:
    explicit UserHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

#pragma once

#include "signalling/BaseHandler.h"

// Logs out; takes any request of member key 1.
class LogoutHandler : public BaseHandler {
public:
    explicit LogoutHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

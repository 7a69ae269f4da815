#pragma once

#include "signalling/BaseHandler.h"

// Sends the offer of a direct call ("session-initiate").
class CallSDPReqHandler : public BaseHandler {
public:
    explicit CallSDPReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

#pragma once

#include "signalling/BaseHandler.h"

// Sends the answer of a direct call ("session-accept").
class AcceptSDPReqHandler : public BaseHandler {
public:
    explicit AcceptSDPReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

#pragma once

#include "signalling/BaseHandler.h"

// Ends a direct call ("session-terminate") with its reason.
class TerminateReqHandler : public BaseHandler {
public:
    explicit TerminateReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

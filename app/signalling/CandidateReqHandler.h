#pragma once

#include "signalling/BaseHandler.h"

// Sends one ICE candidate of a direct call ("transport-add").
class CandidateReqHandler : public BaseHandler {
public:
    explicit CandidateReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

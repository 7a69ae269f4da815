#pragma once

#include "signalling/BaseHandler.h"

// Reports that a stream's connection came up.
class SRSPlayReqHandler : public BaseHandler {
public:
    explicit SRSPlayReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

#pragma once

#include "signalling/BaseHandler.h"

// Joins a meeting with a wireless screen share.
class ShareScreenReqHandler : public BaseHandler {
public:
    explicit ShareScreenReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

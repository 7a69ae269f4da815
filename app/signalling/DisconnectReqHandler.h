#pragma once

#include "signalling/BaseHandler.h"

// Reports a broken downlink of a meeting.
class DisconnectReqHandler : public BaseHandler {
public:
    explicit DisconnectReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

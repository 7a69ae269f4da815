#pragma once

#include "signalling/BaseHandler.h"

// Asks for the streams of the current window.
class CurrentStreamReqHandler : public BaseHandler {
public:
    explicit CurrentStreamReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

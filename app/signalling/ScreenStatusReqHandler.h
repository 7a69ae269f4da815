#pragma once

#include "signalling/BaseHandler.h"

// Announces that a screen share started ("screen_start") or stopped ("screen_stop").
class ScreenStatusReqHandler : public BaseHandler {
public:
    explicit ScreenStatusReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

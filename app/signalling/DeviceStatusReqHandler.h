#pragma once

#include "signalling/BaseHandler.h"

// Announces a device or screen action; an action past the last one is refused.
class DeviceStatusReqHandler : public BaseHandler {
public:
    explicit DeviceStatusReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

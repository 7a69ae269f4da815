#pragma once

#include "signalling/BaseHandler.h"

// Reports the device and its receive size ("device-info").
class UploadDeviceInfoHandler : public BaseHandler {
public:
    explicit UploadDeviceInfoHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

#pragma once

#include "signalling/BaseHandler.h"

// Sends the version upload ("version_info").
class UploadVersionHandler : public BaseHandler {
public:
    explicit UploadVersionHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

#pragma once

#include "signalling/BaseHandler.h"

// Tells the peer the call goes on with audio only ("content-remove").
class StreamToAudioReqHandler : public BaseHandler {
public:
    explicit StreamToAudioReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

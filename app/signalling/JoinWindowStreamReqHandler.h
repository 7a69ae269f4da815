#pragma once

#include "signalling/BaseHandler.h"

// Brings the desktop stream into a meeting.
class JoinWindowStreamReqHandler : public BaseHandler {
public:
    explicit JoinWindowStreamReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

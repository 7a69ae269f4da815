#pragma once

#include "signalling/BaseHandler.h"

// Refuses an invitation into a meeting.
class InviteRefuseReqHandler : public BaseHandler {
public:
    explicit InviteRefuseReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

#pragma once

#include "signalling/BaseHandler.h"

// Invites people into a meeting.
class InviteJoinReqHandler : public BaseHandler {
public:
    explicit InviteJoinReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

#pragma once

#include "signalling/BaseHandler.h"

// Tells the meeting what the user did; an operation without an action is refused.
class MemberOperateReqHandler : public BaseHandler {
public:
    explicit MemberOperateReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

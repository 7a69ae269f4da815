#pragma once

#include "signalling/BaseHandler.h"

// Leaves a meeting.
class LeaveRoomReqHandler : public BaseHandler {
public:
    explicit LeaveRoomReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

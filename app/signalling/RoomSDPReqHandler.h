#pragma once

#include "signalling/BaseHandler.h"

// Sends an SDP text to a member of a meeting.
class RoomSDPReqHandler : public BaseHandler {
public:
    explicit RoomSDPReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

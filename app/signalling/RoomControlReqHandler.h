#pragma once

#include "signalling/BaseHandler.h"

// Sends a host's control of the meeting; a control outside the table is refused.
class RoomControlReqHandler : public BaseHandler {
public:
    explicit RoomControlReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

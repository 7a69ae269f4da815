#pragma once

#include "signalling/BaseHandler.h"

// Asks for the information of a room.
class RoomInfoReqHandler : public BaseHandler {
public:
    explicit RoomInfoReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

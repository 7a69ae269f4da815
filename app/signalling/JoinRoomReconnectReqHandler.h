#pragma once

#include "signalling/BaseHandler.h"

// Joins a meeting again after a lost connection.
class JoinRoomReconnectReqHandler : public BaseHandler {
public:
    explicit JoinRoomReconnectReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

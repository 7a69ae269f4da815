#pragma once

#include "signalling/BaseHandler.h"

// Sends a host's order to one member; an order outside the table is refused.
class MemberControlReqHandler : public BaseHandler {
public:
    explicit MemberControlReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

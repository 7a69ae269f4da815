#pragma once

#include "signalling/BaseHandler.h"

// Sets the own presence.
class PresenceHandler : public BaseHandler {
public:
    explicit PresenceHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

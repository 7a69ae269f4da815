#pragma once

#include "signalling/BaseHandler.h"

// Changes a contact ("contact-update").
class ModifyContactHandler : public BaseHandler {
public:
    explicit ModifyContactHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

#pragma once

#include "signalling/BaseHandler.h"

// Adds a contact ("contact-add").
class AddContactHandler : public BaseHandler {
public:
    explicit AddContactHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

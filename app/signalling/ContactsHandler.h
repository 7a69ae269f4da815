#pragma once

#include "signalling/BaseHandler.h"

// Fetches the contact list ("get-contact").
class ContactsHandler : public BaseHandler {
public:
    explicit ContactsHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

#pragma once

#include "signalling/BaseHandler.h"

// Removes a contact ("contact-delete").
class DeleteContactHandler : public BaseHandler {
public:
    explicit DeleteContactHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

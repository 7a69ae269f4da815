#pragma once

#include "signalling/BaseHandler.h"

// Sends the membership query ("get_info", "qry_member_info").
class MemberHandler : public BaseHandler {
public:
    explicit MemberHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;
};

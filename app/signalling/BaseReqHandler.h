#pragma once

#include "signalling/BaseHandler.h"
#include "signalling/LoginHandler.h"
#include "signalling/LogoutHandler.h"
#include "signalling/QueryConfigHandler.h"
#include "signalling/TokenHandler.h"
#include "signalling/UploadVersionHandler.h"

#include <cstdint>

// Group 0 (log-in, log-out, web token, version upload and configuration query): a request of this group goes down the
// member chain, in the order of the fields below; any other goes to the next group.
class BaseReqHandler : public BaseHandler {
public:
    static constexpr std::uint64_t group = 0;

    // Creates and links the members; they send through `backend`.
    explicit BaseReqHandler(std::shared_ptr<BaseHandler> next = nullptr,
                            std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;

    const std::shared_ptr<TokenHandler> tokenHandler;
    const std::shared_ptr<LoginHandler> loginHandler;
    const std::shared_ptr<LogoutHandler> logoutHandler;
    const std::shared_ptr<QueryConfigHandler> queryConfigHandler;
    const std::shared_ptr<UploadVersionHandler> uploadVersionHandler;
};

#pragma once

#include "signalling/BaseHandler.h"

#include <cstdint>

// Group 2 (meetings): a request of this group goes down the member chain
// starting at `firstMember`; any other goes to the next group. Until members
// are linked in, a meeting request is taken by nobody and gives false.
class ConversationReqHandler : public BaseHandler {
public:
    static constexpr std::uint64_t group = 2;

    explicit ConversationReqHandler(std::shared_ptr<BaseHandler> next = nullptr,
                                    std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;

    std::shared_ptr<BaseHandler> firstMember;
};

#pragma once

#include "signalling/BaseHandler.h"

// Sends an ICE candidate to a member of a meeting; a candidate missing a field is refused.
class RoomCandidateReqHandler : public BaseHandler {
public:
    explicit RoomCandidateReqHandler(std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;};

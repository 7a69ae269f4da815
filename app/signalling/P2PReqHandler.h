#pragma once

#include "signalling/AcceptSDPReqHandler.h"
#include "signalling/BaseHandler.h"
#include "signalling/CallSDPReqHandler.h"
#include "signalling/CandidateReqHandler.h"
#include "signalling/DeviceStatusReqHandler.h"
#include "signalling/ScreenStatusReqHandler.h"
#include "signalling/StreamToAudioReqHandler.h"
#include "signalling/TerminateReqHandler.h"

#include <cstdint>

// Group 3 (direct calls): a request of this group goes down the member chain,
// in the order of the fields below; any other goes to the next group.
class P2PReqHandler : public BaseHandler {
public:
    static constexpr std::uint64_t group = 3;

    // Creates and links the members; they send through `backend`.
    explicit P2PReqHandler(std::shared_ptr<BaseHandler> next = nullptr,
                           std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;

    const std::shared_ptr<CallSDPReqHandler> callSDPReqHandler;
    const std::shared_ptr<AcceptSDPReqHandler> acceptSDPReqHandler;
    const std::shared_ptr<CandidateReqHandler> candidateReqHandler;
    const std::shared_ptr<StreamToAudioReqHandler> streamToAudioReqHandler;
    const std::shared_ptr<DeviceStatusReqHandler> deviceStatusReqHandler;
    const std::shared_ptr<ScreenStatusReqHandler> screenStatusReqHandler;
    const std::shared_ptr<TerminateReqHandler> terminateReqHandler;
};

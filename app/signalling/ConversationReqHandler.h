#pragma once

#include "signalling/BaseHandler.h"
#include "signalling/CurrentStreamReqHandler.h"
#include "signalling/DisconnectReqHandler.h"
#include "signalling/InviteJoinReqHandler.h"
#include "signalling/InviteRefuseReqHandler.h"
#include "signalling/JoinRoomReconnectReqHandler.h"
#include "signalling/JoinRoomReqHandler.h"
#include "signalling/JoinWindowStreamReqHandler.h"
#include "signalling/LeaveRoomReqHandler.h"
#include "signalling/MemberControlReqHandler.h"
#include "signalling/MemberOperateReqHandler.h"
#include "signalling/ReportVNumReqHandler.h"
#include "signalling/RoomCandidateReqHandler.h"
#include "signalling/RoomControlReqHandler.h"
#include "signalling/RoomInfoReqHandler.h"
#include "signalling/RoomSDPReqHandler.h"
#include "signalling/SRSPlayReqHandler.h"
#include "signalling/ShareScreenReqHandler.h"
#include "signalling/VideoUrlReqHandler.h"

#include <cstdint>

// Group 2 (meetings): a request of this group goes down the member chain, in
// the order of the fields below; any other goes to the next group.
class ConversationReqHandler : public BaseHandler {
public:
    static constexpr std::uint64_t group = 2;

    // Creates and links the members; they send through `backend`.
    explicit ConversationReqHandler(std::shared_ptr<BaseHandler> next = nullptr,
                                    std::shared_ptr<SignalBackend> backend = nullptr);
    bool handlerReq(const BaseRequest& request) override;

    const std::shared_ptr<VideoUrlReqHandler> videoUrlReqHandler;
    const std::shared_ptr<RoomSDPReqHandler> roomSDPReqHandler;
    const std::shared_ptr<RoomCandidateReqHandler> roomCandidateReqHandler;
    const std::shared_ptr<RoomInfoReqHandler> roomInfoReqHandler;
    const std::shared_ptr<JoinRoomReqHandler> joinRoomReqHandler;
    // Spelled so by its users.
    const std::shared_ptr<JoinRoomReconnectReqHandler> joinRoomReconnectReqHander;
    const std::shared_ptr<JoinWindowStreamReqHandler> joinWindowStreamReqHandler;
    const std::shared_ptr<LeaveRoomReqHandler> leaveRoomReqHandler;
    const std::shared_ptr<InviteJoinReqHandler> inviteJoinReqHandler;
    const std::shared_ptr<InviteRefuseReqHandler> inviteRefuseReqHandler;
    const std::shared_ptr<ShareScreenReqHandler> shareScreenReqHandler;
    const std::shared_ptr<MemberControlReqHandler> memberControlReqHandler;
    const std::shared_ptr<RoomControlReqHandler> roomControlReqHandler;
    const std::shared_ptr<MemberOperateReqHandler> memberOperateReqHandler;
    const std::shared_ptr<CurrentStreamReqHandler> currentStreamReqHandler;
    const std::shared_ptr<ReportVNumReqHandler> reportVNumReqHandler;
    const std::shared_ptr<DisconnectReqHandler> disconnectReqHandler;
    const std::shared_ptr<SRSPlayReqHandler> srsplayReqHandler;
};

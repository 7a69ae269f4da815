#include "signalling/ConversationReqHandler.h"

#include "signalling/BaseRequest.h"

ConversationReqHandler::ConversationReqHandler(std::shared_ptr<BaseHandler> next,
                                               std::shared_ptr<SignalBackend> backend)
    : BaseHandler(std::move(next), std::move(backend)),
      videoUrlReqHandler(std::make_shared<VideoUrlReqHandler>(backendPointer())),
      roomSDPReqHandler(std::make_shared<RoomSDPReqHandler>(backendPointer())),
      roomCandidateReqHandler(std::make_shared<RoomCandidateReqHandler>(backendPointer())),
      roomInfoReqHandler(std::make_shared<RoomInfoReqHandler>(backendPointer())),
      joinRoomReqHandler(std::make_shared<JoinRoomReqHandler>(backendPointer())),
      joinRoomReconnectReqHander(std::make_shared<JoinRoomReconnectReqHandler>(backendPointer())),
      joinWindowStreamReqHandler(std::make_shared<JoinWindowStreamReqHandler>(backendPointer())),
      leaveRoomReqHandler(std::make_shared<LeaveRoomReqHandler>(backendPointer())),
      inviteJoinReqHandler(std::make_shared<InviteJoinReqHandler>(backendPointer())),
      inviteRefuseReqHandler(std::make_shared<InviteRefuseReqHandler>(backendPointer())),
      shareScreenReqHandler(std::make_shared<ShareScreenReqHandler>(backendPointer())),
      memberControlReqHandler(std::make_shared<MemberControlReqHandler>(backendPointer())),
      roomControlReqHandler(std::make_shared<RoomControlReqHandler>(backendPointer())),
      memberOperateReqHandler(std::make_shared<MemberOperateReqHandler>(backendPointer())),
      currentStreamReqHandler(std::make_shared<CurrentStreamReqHandler>(backendPointer())),
      reportVNumReqHandler(std::make_shared<ReportVNumReqHandler>(backendPointer())),
      disconnectReqHandler(std::make_shared<DisconnectReqHandler>(backendPointer())),
      srsplayReqHandler(std::make_shared<SRSPlayReqHandler>(backendPointer()))
{
    videoUrlReqHandler->handler = roomSDPReqHandler;
    roomSDPReqHandler->handler = roomCandidateReqHandler;
    roomCandidateReqHandler->handler = roomInfoReqHandler;
    roomInfoReqHandler->handler = joinRoomReqHandler;
    joinRoomReqHandler->handler = joinRoomReconnectReqHander;
    joinRoomReconnectReqHander->handler = joinWindowStreamReqHandler;
    joinWindowStreamReqHandler->handler = leaveRoomReqHandler;
    leaveRoomReqHandler->handler = inviteJoinReqHandler;
    inviteJoinReqHandler->handler = inviteRefuseReqHandler;
    inviteRefuseReqHandler->handler = shareScreenReqHandler;
    shareScreenReqHandler->handler = memberControlReqHandler;
    memberControlReqHandler->handler = roomControlReqHandler;
    roomControlReqHandler->handler = memberOperateReqHandler;
    memberOperateReqHandler->handler = currentStreamReqHandler;
    currentStreamReqHandler->handler = reportVNumReqHandler;
    reportVNumReqHandler->handler = disconnectReqHandler;
    disconnectReqHandler->handler = srsplayReqHandler;
}

bool ConversationReqHandler::handlerReq(const BaseRequest& request)
{
    if (request.reqType == group)
        return videoUrlReqHandler->handlerReq(request);
    return passOn(request);
}

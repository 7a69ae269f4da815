#include "signalling/LeaveRoomReqHandler.h"

#include "signalling/LeaveRoomRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

LeaveRoomReqHandler::LeaveRoomReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool LeaveRoomReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const LeaveRoomRequest*>(&request);
    if (request.reqSubType != 5 || !r)
        return passOn(request);
    const QString action = RequestContent::action(r->serverType, "act_leave_room", "act_leave_srs_room");
    signalDebug("-[LeaveRoomReqHandler handlerReq:]",
                QStringLiteral("离开房间： %1  room:%2, qpNumber:%3")
                    .arg(action, RequestContent::shown(r->room), RequestContent::shown(r->qpNumber)));
    return backend().SendConfInfo(action, r->room, r->qpNumber, QStringLiteral(""));
}

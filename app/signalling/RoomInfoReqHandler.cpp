#include "signalling/RoomInfoReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/RoomInfoRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

RoomInfoReqHandler::RoomInfoReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool RoomInfoReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const RoomInfoRequest*>(&request);
    if (request.reqSubType != 2 || !r)
        return passOn(request);
    signalDebug("-[RoomInfoReqHandler handlerReq:]",
                QStringLiteral("查询房间信息：room:%1, qpNumber:%2")
                    .arg(RequestContent::shown(r->roomId), RequestContent::shown(r->qpNumber)));
    return backend().SendConfInfo(RequestContent::action(r->serverType, "act_get_rooms", "act_get_srs_rooms"),
                                  r->roomId, r->qpNumber, QStringLiteral(""));
}

#include "signalling/RoomSDPReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SendRoomSDPRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

RoomSDPReqHandler::RoomSDPReqHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend))
{
}

bool RoomSDPReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const SendRoomSDPRequest*>(&request);
    if (request.reqSubType != 0 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "peerNumber", r->peerNumber);
    RequestContent::put(map, "sdp", r->sdp);
    signalDebug("-[RoomSDPReqHandler handlerReq:]",
                QStringLiteral("发送多方通话SDP：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(QStringLiteral("session-initiate"), r->room, r->qpNumber, RequestContent::text(map));
}

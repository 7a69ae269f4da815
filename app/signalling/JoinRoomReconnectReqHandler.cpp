#include "signalling/JoinRoomReconnectReqHandler.h"

#include "signalling/JoinRoomReconnectRequest.h"
#include "signalling/JoinRoomReqHandler.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

JoinRoomReconnectReqHandler::JoinRoomReconnectReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool JoinRoomReconnectReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const JoinRoomReconnectRequest*>(&request);
    if (request.reqSubType != 17 || !r)
        return passOn(request);
    const nlohmann::json map = JoinRoomReqHandler::content(r->room, r->password, r->isCloseMic, r->isCloseVideo,
                                                           r->nickName, r->isScreenOnly, r->isWirelessScreenJoin);
    signalDebug("-[JoinRoomReconnectReqHandler handlerReq:]",
                QStringLiteral("重连加入房间：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    // The rejoin has one action, whatever the server type.
    return backend().SendConfInfo(QStringLiteral("act_join_srs_room_reconnect"), r->room, r->qpNumber,
                                  RequestContent::text(map));
}

#include "signalling/JoinRoomReqHandler.h"

#include "signalling/JoinRoomRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

JoinRoomReqHandler::JoinRoomReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

nlohmann::json JoinRoomReqHandler::content(const QString& room, const QString& password, bool isCloseMic,
                                           bool isCloseVideo, const QString& nickName, bool isScreenOnly,
                                           bool isWirelessScreenJoin)
{
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "roomId", room);
    RequestContent::put(map, "password", password);
    map["isCloseMic"] = isCloseMic;
    map["isCloseVideo"] = isCloseVideo;
    RequestContent::put(map, "nickName", nickName);
    map["isScreenOnly"] = isScreenOnly;
    map["isWirelessScreenJoin"] = isWirelessScreenJoin;
    return map;
}

bool JoinRoomReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const JoinRoomRequest*>(&request);
    if (request.reqSubType != 3 || !r)
        return passOn(request);
    const nlohmann::json map = content(r->room, r->password, r->isCloseMic, r->isCloseVideo, r->nickName,
                                       r->isScreenOnly, r->isWirelessScreenJoin);
    // The password is replaced in the line.
    signalDebug("-[JoinRoomReqHandler handlerReq:]",
                QStringLiteral("加入房间：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(RequestContent::action(r->serverType, "act_join_room", "act_join_srs_room"),
                                  r->room, r->qpNumber, RequestContent::text(map));
}

#include "signalling/JoinWindowStreamReqHandler.h"

#include "signalling/JoinWindowStreamRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

JoinWindowStreamReqHandler::JoinWindowStreamReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool JoinWindowStreamReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const JoinWindowStreamRequest*>(&request);
    if (request.reqSubType != 4 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "stType", r->stType);
    RequestContent::put(map, "nickname", r->nickname);
    map["isCloseMic"] = r->isCloseMic;
    signalDebug("-[JoinWindowStreamReqHandler handlerReq:]",
                QStringLiteral("加入桌面流：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(RequestContent::action(r->serverType, "act_winst_join", "act_winst_srs_join"),
                                  r->room, r->qpNumber, RequestContent::text(map));
}

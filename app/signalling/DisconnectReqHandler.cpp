#include "signalling/DisconnectReqHandler.h"

#include "signalling/DisconnectRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

DisconnectReqHandler::DisconnectReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool DisconnectReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const DisconnectRequest*>(&request);
    if (request.reqSubType != 14 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "dflag", r->dflag);
    signalDebug("-[DisconnectReqHandler handlerReq:]",
                QStringLiteral("下行连接断开重连请求：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(QStringLiteral("act_disconn"), r->room, r->qpNumber, RequestContent::text(map));
}

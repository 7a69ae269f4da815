#include "signalling/CurrentStreamReqHandler.h"

#include "signalling/CurrentStreamRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

CurrentStreamReqHandler::CurrentStreamReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool CurrentStreamReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const CurrentStreamRequest*>(&request);
    if (request.reqSubType != 12 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "reqType", r->requestType);
    if (r->remoteVideo.is_array())
        map["remoteVideo"] = r->remoteVideo;
    map["local"] = r->local;
    signalDebug("-[CurrentStreamReqHandler handlerReq:]",
                QStringLiteral("请求当前窗口的流：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(QStringLiteral("act_req_pg"), r->room, r->qpNumber, RequestContent::text(map));
}

#include "signalling/AcceptSDPReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SendAcceptSdpRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

AcceptSDPReqHandler::AcceptSDPReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool AcceptSDPReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const SendAcceptSdpRequest*>(&request);
    if (request.reqSubType != 1 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "mediaType", r->mediaType);
    RequestContent::put(map, "sdpType", r->sdpType);
    RequestContent::put(map, "sdp", r->sdp);
    signalDebug("-[AcceptSDPReqHandler handlerReq:]",
                QStringLiteral("发送P2P通话应答SDP：to:%1, sid:%2, version:%3, %4")
                    .arg(RequestContent::shown(r->to), RequestContent::shown(r->sid), RequestContent::shown(r->version),
                         SignalLog::dictionary(map)));
    return backend().SendCallInfo(QStringLiteral("session-accept"), r->to, r->sid, r->version,
                                  RequestContent::text(map));
}

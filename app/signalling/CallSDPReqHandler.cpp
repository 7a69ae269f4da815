#include "signalling/CallSDPReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SendCallSdpRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"
#include "signalling/SignalRedaction.h"
#include "signalling/SignalTools.h"

#include <nlohmann/json.hpp>

namespace {

// A parameter map given as JSON text goes out as the object (or array) itself;
// anything else leaves the key out.
void putParsed(nlohmann::json& map, const char* key, const QString& jsonText)
{
    if (auto parsed = SignalTools::dicWithJsonString(jsonText))
        map[key] = std::move(*parsed);
}

} // namespace

CallSDPReqHandler::CallSDPReqHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend))
{
}

bool CallSDPReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const SendCallSdpRequest*>(&request);
    if (request.reqSubType != 0 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "nickName", r->nickName);
    RequestContent::put(map, "qpNumber", r->qpNumber);
    RequestContent::put(map, "mobile", r->mobile);
    RequestContent::put(map, "avatarID", r->avatarID);
    RequestContent::put(map, "stun", r->stun);
    RequestContent::put(map, "turn", r->turn);
    RequestContent::put(map, "connectType", r->connectType);
    RequestContent::put(map, "mediaType", r->mediaType);
    RequestContent::put(map, "sdpType", r->sdpType);
    RequestContent::put(map, "sdp", r->sdp);
    putParsed(map, "videoParamA", r->videoParamA);
    putParsed(map, "videoParamB", r->videoParamB);
    signalDebug("-[CallSDPReqHandler handlerReq:]",
                QStringLiteral("发送P2P通话邀请SDP：to:%1, sid:%2, version:%3, %4")
                    .arg(RequestContent::shown(r->to), RequestContent::shown(r->sid), RequestContent::shown(r->version),
                         SignalRedaction::text(map)));
    return backend().SendCallInfo(QStringLiteral("session-initiate"), r->to, r->sid, r->version,
                                  RequestContent::text(map));
}

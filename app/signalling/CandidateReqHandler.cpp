#include "signalling/CandidateReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SendCandidateRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

CandidateReqHandler::CandidateReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool CandidateReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const SendCandidateRequest*>(&request);
    if (request.reqSubType != 2 || !r)
        return passOn(request);
    // All three as text, the index too: that is what peers read.
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "sdp", r->sdp);
    RequestContent::put(map, "mid", r->mid);
    RequestContent::put(map, "index", r->index);
    signalDebug("-[CandidateReqHandler handlerReq:]",
                QStringLiteral("发送P2P通话Candidate：to:%1, sid:%2, version:%3, %4")
                    .arg(RequestContent::shown(r->to), RequestContent::shown(r->sid), RequestContent::shown(r->version),
                         SignalLog::dictionary(map)));
    return backend().SendCallInfo(QStringLiteral("transport-add"), r->to, r->sid, r->version,
                                  RequestContent::text(map));
}

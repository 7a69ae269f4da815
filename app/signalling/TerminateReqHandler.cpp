#include "signalling/TerminateReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"
#include "signalling/TerminateRequest.h"

#include <nlohmann/json.hpp>

TerminateReqHandler::TerminateReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool TerminateReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const TerminateRequest*>(&request);
    if (request.reqSubType != 6 || !r)
        return passOn(request);
    const nlohmann::json map = {{"reason", r->reasonText()}};
    signalDebug("-[TerminateReqHandler handlerReq:]",
                QStringLiteral("P2P通话挂断 session-terminate：to:%1, sid:%2, version:%3, %4")
                    .arg(RequestContent::shown(r->to), RequestContent::shown(r->sid), RequestContent::shown(r->version),
                         SignalLog::dictionary(map)));
    return backend().SendCallInfo(QStringLiteral("session-terminate"), r->to, r->sid, r->version,
                                  RequestContent::text(map));
}

#include "signalling/SRSPlayReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SRSPlayRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

SRSPlayReqHandler::SRSPlayReqHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend))
{
}

bool SRSPlayReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const SRSPlayRequest*>(&request);
    if (request.reqSubType != 15 || !r)
        return passOn(request);
    // An empty property sends no content; an absent one sends an empty map.
    QString content = QStringLiteral("");
    nlohmann::json map = nlohmann::json::object();
    if (r->vStreamProperty.isNull() || !r->vStreamProperty.isEmpty()) {
        RequestContent::put(map, "vStreamProperty", r->vStreamProperty);
        content = RequestContent::text(map);
    }
    signalDebug("-[SRSPlayReqHandler handlerReq:]",
                QStringLiteral("ice 连接成功后发送请求 act_srs_play：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::content(content)));
    return backend().SendConfInfo(QStringLiteral("act_srs_play"), r->room, r->qpNumber, content);
}

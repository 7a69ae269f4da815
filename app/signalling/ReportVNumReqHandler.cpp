#include "signalling/ReportVNumReqHandler.h"

#include "signalling/ReportVNumRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

ReportVNumReqHandler::ReportVNumReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool ReportVNumReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const ReportVNumRequest*>(&request);
    if (request.reqSubType != 13 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "vnum", r->vnum);
    signalDebug("-[ReportVNumReqHandler handlerReq:]",
                QStringLiteral("编解码能力上报：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(QStringLiteral("act_report_vnum"), r->room, r->qpNumber, RequestContent::text(map));
}

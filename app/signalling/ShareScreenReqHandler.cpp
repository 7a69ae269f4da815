#include "signalling/ShareScreenReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/ShareScreenRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

ShareScreenReqHandler::ShareScreenReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool ShareScreenReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const ShareScreenRequest*>(&request);
    if (request.reqSubType != 8 || !r)
        return passOn(request);
    // A share always joins as a shared-screen stream.
    nlohmann::json map = {{"stType", "scSHARE"}};
    RequestContent::put(map, "nickName", r->nickName);
    signalDebug("-[ShareScreenReqHandler handlerReq:]",
                QStringLiteral("屏幕共享：room:%1, qpNumber:%2, %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(
        RequestContent::action(r->serverType, "act_share_screen_join", "act_share_screen_srs_join"), r->room,
        r->qpNumber, RequestContent::text(map));
}

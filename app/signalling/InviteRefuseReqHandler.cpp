#include "signalling/InviteRefuseReqHandler.h"

#include "signalling/InviteRefuseRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

InviteRefuseReqHandler::InviteRefuseReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool InviteRefuseReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const InviteRefuseRequest*>(&request);
    if (request.reqSubType != 7 || !r)
        return passOn(request);
    signalDebug("-[InviteRefuseReqHandler handlerReq:]",
                QStringLiteral("拒绝多人来电：room:%1, qpNumber:%2")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber)));
    return backend().SendConfInfo(RequestContent::action(r->serverType, "act_invite_refuse", "act_invite_srs_refuse"),
                                  r->room, r->qpNumber, QStringLiteral(""));
}

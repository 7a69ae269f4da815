#include "signalling/ScreenStatusReqHandler.h"

#include "signalling/ScreenStatusRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

ScreenStatusReqHandler::ScreenStatusReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool ScreenStatusReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const ScreenStatusRequest*>(&request);
    if (request.reqSubType != 5 || !r)
        return passOn(request);
    const QString action = r->status ? QStringLiteral("screen_start") : QStringLiteral("screen_stop");
    signalDebug("-[ScreenStatusReqHandler handlerReq:]", QStringLiteral("P2P通话投屏开始和关闭： %1").arg(action));
    return backend().SendCallInfo(action, r->to, r->sid, r->version, QStringLiteral(""));
}

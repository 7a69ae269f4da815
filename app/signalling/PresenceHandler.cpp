#include "signalling/PresenceHandler.h"

#include "signalling/PresenceRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

PresenceHandler::PresenceHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend)) {}

bool PresenceHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const PresenceRequest*>(&request);
    if (request.reqSubType != 2 || !r)
        return passOn(request);
    signalDebug("-[PresenceHandler handlerReq:]", QStringLiteral("设置用户出席状态： %1").arg(r->show));
    return backend().SetPresence(r->show);
}

#include "signalling/LogoutHandler.h"

#include "signalling/BaseRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

LogoutHandler::LogoutHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend)) {}

bool LogoutHandler::handlerReq(const BaseRequest& request)
{
    if (request.reqSubType != 1)
        return passOn(request);
    signalDebug("-[LogoutHandler handlerReq:]", QStringLiteral("xmpp 退出登录"));
    return backend().Logout();
}

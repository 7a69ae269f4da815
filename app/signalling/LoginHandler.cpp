#include "signalling/LoginHandler.h"

#include "signalling/LoginRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

LoginHandler::LoginHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend)) {}

bool LoginHandler::handlerReq(const BaseRequest& request)
{
    const auto* login = dynamic_cast<const LoginRequest*>(&request);
    if (request.reqSubType != 0 || !login)
        return passOn(request);
    // The password never reaches the log.
    signalDebug("-[LoginHandler handlerReq:]",
                QStringLiteral("xmpp 登录 username:%1, pwd:***").arg(RequestContent::shown(login->userName)));
    return backend().Login(login->server, login->port, login->userName, login->password, login->resource,
                           login->version);
}

#include "signalling/TokenHandler.h"

#include "signalling/BaseRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

TokenHandler::TokenHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend)) {}

bool TokenHandler::handlerReq(const BaseRequest& request)
{
    if (request.reqSubType != 2)
        return passOn(request);
    signalDebug("-[TokenHandler handlerReq:]", QStringLiteral("xmpp 获取token"));
    return backend().SendUserInfo(QStringLiteral("get-webtoken"), QStringLiteral(""));
}

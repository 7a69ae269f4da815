#include "signalling/UserHandler.h"

#include "signalling/QueryUserRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"
#include "signalling/SignalTools.h"

#include <nlohmann/json.hpp>

UserHandler::UserHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend)) {}

bool UserHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const QueryUserRequest*>(&request);
    if (request.reqSubType != 1 || !r)
        return passOn(request);
    nlohmann::json map = {
        {"qpNumber", SignalTools::isEmptyString(r->qpNumber) ? std::string() : r->qpNumber.toStdString()},
        {"reqTurn", RequestContent::flag(r->reqTurn)},
        {"shareScreen", RequestContent::flag(r->shareScreen)},
    };
    signalDebug("-[UserHandler handlerReq:]", QStringLiteral("查询用户信息： %1").arg(SignalLog::dictionary(map)));
    return backend().SendUserInfo(QStringLiteral("query_user"), RequestContent::text(map));
}

#include "signalling/MemberHandler.h"

#include "signalling/QueryMemberRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

MemberHandler::MemberHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend)) {}

bool MemberHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const QueryMemberRequest*>(&request);
    if (request.reqSubType != 0 || !r)
        return passOn(request);
    nlohmann::json content = nlohmann::json::object();
    RequestContent::put(content, "qpNumber", r->qpNumber);
    const nlohmann::json map = {
        {"head", {{"business_key", "qry_member_info"}, {"ver", r->ver}}},
        {"content", content},
    };
    signalDebug("-[MemberHandler handlerReq:]", QStringLiteral("查询会员信息： %1").arg(SignalLog::dictionary(map)));
    return backend().SendServerInfo(QStringLiteral("get_info"), RequestContent::text(map));
}

#include "signalling/QueryConfigHandler.h"

#include "signalling/QueryConfigRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

QueryConfigHandler::QueryConfigHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool QueryConfigHandler::handlerReq(const BaseRequest& request)
{
    const auto* query = dynamic_cast<const QueryConfigRequest*>(&request);
    if (request.reqSubType != 4 || !query)
        return passOn(request);
    nlohmann::json content = nlohmann::json::object();
    RequestContent::put(content, "qpNumber", query->qpNumber);
    const nlohmann::json map = {
        {"head", {{"business_key", "qry_config_info"}, {"ver", query->ver}}},
        {"content", content},
    };
    signalDebug("-[QueryConfigHandler handlerReq:]",
                QStringLiteral("查询配置信息： %1").arg(SignalLog::dictionary(map)));
    return backend().SendServerInfo(QStringLiteral("get_info"), RequestContent::text(map));
}

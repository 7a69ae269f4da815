#include "signalling/ContactsHandler.h"

#include "signalling/ContactsRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

ContactsHandler::ContactsHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend)) {}

bool ContactsHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const ContactsRequest*>(&request);
    if (request.reqSubType != 4 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "contactVersion", r->version);
    signalDebug("-[ContactsHandler handlerReq:]",
                QStringLiteral("批量获取联系人： %1").arg(SignalLog::dictionary(map)));
    return backend().SendUserInfo(QStringLiteral("get-contact"), RequestContent::text(map));
}

#include "signalling/DeleteContactHandler.h"

#include "signalling/DeleteContactRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

DeleteContactHandler::DeleteContactHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool DeleteContactHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const DeleteContactRequest*>(&request);
    if (request.reqSubType != 7 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "qpNumber", r->qpNumber);
    signalDebug("-[DeleteContactHandler handlerReq:]",
                QStringLiteral("删除联系人： %1").arg(SignalLog::dictionary(map)));
    return backend().SendUserInfo(QStringLiteral("contact-delete"), RequestContent::text(map));
}

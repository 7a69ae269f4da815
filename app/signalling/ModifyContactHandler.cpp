#include "signalling/ModifyContactHandler.h"

#include "signalling/ModifyContactRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"
#include "signalling/SignalTools.h"

#include <nlohmann/json.hpp>

ModifyContactHandler::ModifyContactHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool ModifyContactHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const ModifyContactRequest*>(&request);
    if (request.reqSubType != 6 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "nickName", r->name);
    RequestContent::put(map, "qpNumber", r->qpNumber);
    // An empty new number keeps the old one.
    RequestContent::put(map, "newQpNumber", SignalTools::isEmptyString(r->lastNumber) ? r->qpNumber : r->lastNumber);
    map["autoAnswer"] = RequestContent::flag(r->autoAccept);
    signalDebug("-[ModifyContactHandler handlerReq:]",
                QStringLiteral("编辑联系人： %1").arg(SignalLog::dictionary(map)));
    return backend().SendUserInfo(QStringLiteral("contact-update"), RequestContent::text(map));
}

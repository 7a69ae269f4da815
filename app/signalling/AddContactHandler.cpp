#include "signalling/AddContactHandler.h"

#include "signalling/AddContactRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

AddContactHandler::AddContactHandler(std::shared_ptr<SignalBackend> backend) : BaseHandler(nullptr, std::move(backend))
{
}

bool AddContactHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const AddContactRequest*>(&request);
    if (request.reqSubType != 5 || !r)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "nickName", r->name);
    RequestContent::put(map, "qpNumber", r->qpNumber);
    map["autoAnswer"] = RequestContent::flag(r->autoAccept);
    signalDebug("-[AddContactHandler handlerReq:]", QStringLiteral("添加联系人： %1").arg(SignalLog::dictionary(map)));
    return backend().SendUserInfo(QStringLiteral("contact-add"), RequestContent::text(map));
}

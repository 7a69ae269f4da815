#include "signalling/UploadVersionHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"
#include "signalling/UploadVersionRequest.h"

#include <nlohmann/json.hpp>

UploadVersionHandler::UploadVersionHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool UploadVersionHandler::handlerReq(const BaseRequest& request)
{
    const auto* upload = dynamic_cast<const UploadVersionRequest*>(&request);
    if (request.reqSubType != 3 || !upload)
        return passOn(request);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "xmppVersion", upload->xmppVersion);
    RequestContent::put(map, "appVersion", upload->appVersion);
    signalDebug("-[UploadVersionHandler handlerReq:]",
                QStringLiteral("上传版本号： %1").arg(SignalLog::dictionary(map)));
    return backend().SendUserInfo(QStringLiteral("version_info"), RequestContent::text(map));
}

#include "signalling/UploadDeviceInfoHandler.h"

#include "signalling/UploadDeviceInfoRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

UploadDeviceInfoHandler::UploadDeviceInfoHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool UploadDeviceInfoHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const UploadDeviceInfoRequest*>(&request);
    if (request.reqSubType != 3 || !r)
        return passOn(request);
    const nlohmann::json map = {
        {"device", r->device},
        {"recvWidth", r->recvWidth},
        {"recvHeight", r->recvHeight},
        {"recvFps", r->recvFps},
    };
    signalDebug("-[UploadDeviceInfoHandler handlerReq:]",
                QStringLiteral("上传设备通话信息： %1").arg(SignalLog::dictionary(map)));
    return backend().SendUserInfo(QStringLiteral("device-info"), RequestContent::text(map));
}

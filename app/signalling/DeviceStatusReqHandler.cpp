#include "signalling/DeviceStatusReqHandler.h"

#include "media/CallCodes.h"
#include "signalling/DeviceStatusRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

DeviceStatusReqHandler::DeviceStatusReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool DeviceStatusReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const DeviceStatusRequest*>(&request);
    if (request.reqSubType != 4 || !r)
        return passOn(request);
    // An unknown action is refused here; it is no request for a later member.
    const std::optional<DeviceStatus> status = fromRaw<DeviceStatus>(r->actionType);
    if (!status)
        return false;
    const QString action = deviceStatusAction(*status);
    signalDebug("-[DeviceStatusReqHandler handlerReq:]", QStringLiteral("发送设备状态切换 action：%1 ---").arg(action));
    return backend().SendCallInfo(action, r->to, r->sid, r->version, QStringLiteral(""));
}

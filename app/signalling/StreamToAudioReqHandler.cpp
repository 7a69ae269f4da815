#include "signalling/StreamToAudioReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"
#include "signalling/StreamToAudioRequest.h"

#include <nlohmann/json.hpp>

StreamToAudioReqHandler::StreamToAudioReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool StreamToAudioReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const StreamToAudioRequest*>(&request);
    if (request.reqSubType != 3 || !r)
        return passOn(request);
    const nlohmann::json map = {{"media", "video"}};
    signalDebug("-[StreamToAudioReqHandler handlerReq:]",
                QStringLiteral("发送音视频切换到音频：to:%1, sid:%2, version:%3, %4")
                    .arg(RequestContent::shown(r->to), RequestContent::shown(r->sid), RequestContent::shown(r->version),
                         SignalLog::dictionary(map)));
    return backend().SendCallInfo(QStringLiteral("content-remove"), r->to, r->sid, r->version,
                                  RequestContent::text(map));
}

#include "signalling/VideoUrlReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"
#include "signalling/VideoUrlRequest.h"

#include <nlohmann/json.hpp>

VideoUrlReqHandler::VideoUrlReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool VideoUrlReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const VideoUrlRequest*>(&request);
    if (request.reqSubType != 16 || !r)
        return passOn(request);
    // Nothing to ask for: refused here, without a line.
    if (!r->remoteVideo.is_array() || r->remoteVideo.empty())
        return false;
    const nlohmann::json map = {{"remoteVideo", r->remoteVideo}};
    signalDebug("-[VideoUrlReqHandler handlerReq:]",
                QStringLiteral("请求视频拉流IP 端口：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->roomId), RequestContent::shown(r->number),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(QStringLiteral("act_req_srs_pg"), r->roomId, r->number, RequestContent::text(map));
}

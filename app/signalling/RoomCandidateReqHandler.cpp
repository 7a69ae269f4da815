#include "signalling/RoomCandidateReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/SendRoomCandidateRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

RoomCandidateReqHandler::RoomCandidateReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool RoomCandidateReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const SendRoomCandidateRequest*>(&request);
    if (request.reqSubType != 1 || !r)
        return passOn(request);
    // A candidate missing a field is refused here; an empty text is sent.
    const std::pair<const char*, const QString*> fields[] = {
        {"peerNumber", &r->peerNumber},
        {"candidateStr", &r->candidateStr},
        {"sdpMid", &r->sdpMid},
        {"sdpMLineIndex", &r->sdpMLineIndex},
    };
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [key, value] : fields) {
        if (value->isNull()) {
            signalDebug("-[RoomCandidateReqHandler handlerReq:]",
                        QStringLiteral("发送多方通话candidate 空") + QLatin1String(key));
            return false;
        }
        RequestContent::put(map, key, *value);
    }
    signalDebug("-[RoomCandidateReqHandler handlerReq:]",
                QStringLiteral("发送多方通话candidate：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(QStringLiteral("transport-add"), r->room, r->qpNumber, RequestContent::text(map));
}

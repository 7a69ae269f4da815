#include "signalling/RoomControlReqHandler.h"

#include "signalling/RequestContent.h"
#include "signalling/RoomControlRequest.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

#include <iterator>

namespace {

// What a room control puts into its content.
enum class RoomControlKeys {
    none,
    host,       // "host" = toNumber
    object,     // "obj" = toNumber
    permission, // "obj" = chat_permission
    recording,  // "winMode", "remoteVideo"
};

struct RoomControlRow {
    const char* plain;
    const char* srs;
    RoomControlKeys keys;
};

// Indexed by RoomControlType.
constexpr RoomControlRow kRoomControlRows[] = {
    {"act_preside_reset", "act_preside_srs_reset", RoomControlKeys::host},
    {"act_close_room", "act_close_srs_room", RoomControlKeys::none},
    {"act_enable_hostAccessLock", "act_enable_srs_hostAccessLock", RoomControlKeys::none},
    {"act_disenable_hostAccessLock", "act_disenable_srs_hostAccessLock", RoomControlKeys::none},
    {"act_enable_joinLock", "act_enable_srs_joinLock", RoomControlKeys::none},
    {"act_disenable_joinLock", "act_disenable_srs_joinLock", RoomControlKeys::none},
    {"act_enable_mic", "act_enable_srs_mic", RoomControlKeys::none},
    {"act_disenable_mic", "act_disenable_srs_mic", RoomControlKeys::none},
    {"act_enable_psLock", "act_enable_srs_psLock", RoomControlKeys::none},
    {"act_disenable_psLock", "act_disenable_srs_psLock", RoomControlKeys::none},
    {"act_cohost_set", "act_cohost_srs_set", RoomControlKeys::object},
    {"act_cohost_cancel", "act_cohost_srs_cancel", RoomControlKeys::object},
    {"act_presenter_set", "act_presenter_srs_set", RoomControlKeys::object},
    {"act_presenter_cancel", "act_presenter_srs_cancel", RoomControlKeys::object},
    {"act_chat_permission", "act_chat_srs_permission", RoomControlKeys::permission},
    {"act_start_srs_record", "act_start_srs_record", RoomControlKeys::recording},
    {"act_update_srs_record", "act_update_srs_record", RoomControlKeys::recording},
    {"act_suspend_srs_record", "act_suspend_srs_record", RoomControlKeys::none},
    {"act_recovery_srs_record", "act_recovery_srs_record", RoomControlKeys::none},
    {"act_stop_srs_record", "act_stop_srs_record", RoomControlKeys::none},
};

} // namespace

RoomControlReqHandler::RoomControlReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool RoomControlReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const RoomControlRequest*>(&request);
    if (request.reqSubType != 10 || !r)
        return passOn(request);
    const auto type = static_cast<std::uint64_t>(r->controlType);
    // A control without an action would go out with an empty one: refused.
    if (type >= std::size(kRoomControlRows)) {
        logWarning(QStringLiteral("-[RoomControlReqHandler handlerReq:] room control type %1 has no action; "
                                  "nothing sent")
                       .arg(type));
        return false;
    }
    const RoomControlRow& row = kRoomControlRows[type];
    const QString action = RequestContent::action(r->serverType, row.plain, row.srs);
    nlohmann::json map = nlohmann::json::object();
    switch (row.keys) {
    case RoomControlKeys::none: break;
    case RoomControlKeys::host: RequestContent::put(map, "host", r->toNumber); break;
    case RoomControlKeys::object: RequestContent::put(map, "obj", r->toNumber); break;
    case RoomControlKeys::permission: RequestContent::put(map, "obj", r->chat_permission); break;
    case RoomControlKeys::recording:
        RequestContent::put(map, "winMode", r->winMode);
        if (r->remoteVideo.is_array())
            map["remoteVideo"] = r->remoteVideo;
        break;
    }
    // A control with nothing to say sends no content at all.
    QString content = RequestContent::text(map);
    if (content.isEmpty() || content == QLatin1String("{}"))
        content = QStringLiteral("");
    signalDebug("-[RoomControlReqHandler handlerReq:]",
                QStringLiteral("会控 控制房间：action:%1, room:%2, qpNumber:%3,  %4")
                    .arg(action, RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::content(content)));
    return backend().SendConfInfo(action, r->room, r->qpNumber, content);
}

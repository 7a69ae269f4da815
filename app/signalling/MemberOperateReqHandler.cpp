#include "signalling/MemberOperateReqHandler.h"

#include "signalling/MemberOperateRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

#include <iterator>

namespace {

// What a member operation puts into its content.
enum class MemberOperateKeys {
    none,
    streamType, // "stType"
    chat,       // "say", "type", "toNumber"
    nickName,   // "nickName"
};

struct MemberOperateRow {
    const char* plain; // null: the value has no action
    const char* srs;
    MemberOperateKeys keys;
};

// Indexed by MemberOperateType; the codes of room-status changes only have no action.
constexpr MemberOperateRow kMemberOperateRows[] = {
    {"act_open_video", "act_open_srs_video", MemberOperateKeys::none},
    {"act_close_video", "act_close_srs_video", MemberOperateKeys::none},
    {"act_open_mic", "act_open_srs_mic", MemberOperateKeys::none},
    {"act_close_mic", "act_close_srs_mic", MemberOperateKeys::none},
    {"act_open_speaker", "act_open_speaker", MemberOperateKeys::none},
    {"act_close_speaker", "act_close_speaker", MemberOperateKeys::none},
    {"act_chg_stType", "act_chg_srs_stType", MemberOperateKeys::streamType},
    {nullptr, nullptr, MemberOperateKeys::none},
    {"act_pause_screen", "act_pause_srs_screen", MemberOperateKeys::none},
    {"act_continue_screen", "act_continue_srs_screen", MemberOperateKeys::none},
    {"act_chat", "act_srs_chat", MemberOperateKeys::chat},
    {nullptr, nullptr, MemberOperateKeys::none},
    {"act_chg_srs_nickName", "act_chg_srs_nickName", MemberOperateKeys::nickName},
};

} // namespace

MemberOperateReqHandler::MemberOperateReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool MemberOperateReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const MemberOperateRequest*>(&request);
    if (request.reqSubType != 11 || !r)
        return passOn(request);
    const auto type = static_cast<std::uint64_t>(r->controlType);
    // An operation without an action would go out with an empty one: refused.
    if (type >= std::size(kMemberOperateRows) || !kMemberOperateRows[type].plain) {
        logWarning(QStringLiteral("-[MemberOperateReqHandler handlerReq:] member operation type %1 has no action; "
                                  "nothing sent")
                       .arg(type));
        return false;
    }
    const MemberOperateRow& row = kMemberOperateRows[type];
    const QString action = RequestContent::action(r->serverType, row.plain, row.srs);
    nlohmann::json map = nlohmann::json::object();
    switch (row.keys) {
    case MemberOperateKeys::none: break;
    case MemberOperateKeys::streamType: RequestContent::put(map, "stType", r->stType); break;
    case MemberOperateKeys::chat:
        RequestContent::put(map, "say", r->say);
        RequestContent::put(map, "type", r->type);
        RequestContent::put(map, "toNumber", r->toNumber);
        break;
    case MemberOperateKeys::nickName: RequestContent::put(map, "nickName", r->nickName); break;
    }
    // Unlike a room control, an operation without keys sends "{}".
    QString content = RequestContent::text(map);
    if (content.isNull())
        content = QStringLiteral("");
    signalDebug("-[MemberOperateReqHandler handlerReq:]",
                QStringLiteral("会控 成员操作：action:%1, room:%2, qpNumber:%3,  %4")
                    .arg(action, RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(action, r->room, r->qpNumber, content);
}

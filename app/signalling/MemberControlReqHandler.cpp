#include "signalling/MemberControlReqHandler.h"

#include "signalling/MemberControlRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

#include <iterator>

namespace {

struct MemberControlAction {
    const char* plain;
    const char* srs;
};

// Indexed by MemberControlType.
constexpr MemberControlAction kMemberControlActions[] = {
    {"cmd_leave_room", "cmd_leave_srs_room"},   {"cmd_open_video", "cmd_open_srs_video"},
    {"cmd_close_video", "cmd_close_srs_video"}, {"cmd_open_mic", "cmd_open_srs_mic"},
    {"cmd_close_mic", "cmd_close_srs_mic"},     {"cmd_open_speaker", "cmd_open_speaker"},
    {"cmd_close_speaker", "cmd_close_speaker"},
};

} // namespace

MemberControlReqHandler::MemberControlReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool MemberControlReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const MemberControlRequest*>(&request);
    if (request.reqSubType != 9 || !r)
        return passOn(request);
    const auto type = static_cast<std::uint64_t>(r->controlType);
    // An order without an action would go out with an empty one: refused.
    if (type >= std::size(kMemberControlActions)) {
        logWarning(QStringLiteral("-[MemberControlReqHandler handlerReq:] member control type %1 has no action; "
                                  "nothing sent")
                       .arg(type));
        return false;
    }
    const QString action
        = RequestContent::action(r->serverType, kMemberControlActions[type].plain, kMemberControlActions[type].srs);
    nlohmann::json map = nlohmann::json::object();
    RequestContent::put(map, "toNumber", r->toNumber);
    signalDebug("-[MemberControlReqHandler handlerReq:]",
                QStringLiteral("会控 控制成员：action:%1, room:%2, qpNumber:%3,  %4")
                    .arg(action, RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(action, r->room, r->qpNumber, RequestContent::text(map));
}

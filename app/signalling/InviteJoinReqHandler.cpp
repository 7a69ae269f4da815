#include "signalling/InviteJoinReqHandler.h"

#include "signalling/InviteJoinRequest.h"
#include "signalling/RequestContent.h"
#include "signalling/SignalBackend.h"
#include "signalling/SignalLog.h"

#include <nlohmann/json.hpp>

InviteJoinReqHandler::InviteJoinReqHandler(std::shared_ptr<SignalBackend> backend)
    : BaseHandler(nullptr, std::move(backend))
{
}

bool InviteJoinReqHandler::handlerReq(const BaseRequest& request)
{
    const auto* r = dynamic_cast<const InviteJoinRequest*>(&request);
    if (request.reqSubType != 6 || !r)
        return passOn(request);
    // Invitee records as they are sent, plain numbers as subscribers; null
    // entries are left out. The key is there even for nobody.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& invitee : r->invitees) {
        if (const auto* item = std::get_if<std::shared_ptr<InviteeItem>>(&invitee)) {
            if (*item)
                list.push_back((*item)->jsonString());
        } else if (const auto& number = std::get<QString>(invitee); !number.isNull()) {
            list.push_back({{"number", number.toStdString()}, {"idType", "subscriber"}});
        }
    }
    const nlohmann::json map = {{"invitees", std::move(list)}};
    logDebug(SignalLog::rawLine("-[InviteJoinReqHandler handlerReq:]", QStringLiteral("WARNING:-----  [] or  \"[]\"")));
    signalDebug("-[InviteJoinReqHandler handlerReq:]",
                QStringLiteral("邀请成员：room:%1, qpNumber:%2,  %3")
                    .arg(RequestContent::shown(r->room), RequestContent::shown(r->qpNumber),
                         SignalLog::dictionary(map)));
    return backend().SendConfInfo(RequestContent::action(r->serverType, "act_invite_room", "act_invite_srs_room"),
                                  r->room, r->qpNumber, RequestContent::text(map));
}

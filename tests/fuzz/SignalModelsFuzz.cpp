// A signalling message content given to every model of the signalling
// client: reading never fails, and the written table of a model read from an
// object reads back to the same model.
#include "json/BoundedJson.h"
#include "signalling/models/BizSwitchCfg.h"
#include "signalling/models/Invitees.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/Participants.h"
#include "signalling/models/Resolution.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/Server_url.h"
#include "signalling/models/SrsAddress.h"
#include "signalling/models/Sys_config.h"
#include "signalling/models/UserReasonItem.h"
#include "signalling/models/XmppConfigItem.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppInviteRoomItemCoturn.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppRemoteVideoUrlItem.h"
#include "signalling/models/XmppRoomItem.h"
#include "signalling/models/XmppUserItem.h"
#include "signalling/models/XmppUserItemCflag.h"
#include "signalling/models/XmppUserItemMoreInfo.h"
#include "xmpp/XmppContent.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

template <class M>
std::shared_ptr<M> check(const nlohmann::json& value)
{
    const auto model = M::modelObjectWithDictionary(value);
    if (!model)
        __builtin_trap();
    const nlohmann::json written = model->dictionaryRepresentation();
    if (!written.is_object())
        __builtin_trap();
    if (value.is_object() && M::modelObjectWithDictionary(written)->dictionaryRepresentation() != written)
        __builtin_trap();
    (void)model->description();
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Contents arrive with a bounded nesting depth.
    const auto parsed =
        BoundedJson::parse(std::string_view(reinterpret_cast<const char*>(data), size), XmppContent::maxNestingDepth);
    if (!parsed)
        return 0;
    const nlohmann::json& value = *parsed;

    check<Invitees>(value);
    check<Room_status>(value);
    check<RoomInfo>(value);
    check<XmppRoomItem>(value);
    check<Resolution>(value);
    check<XmppInviteRoomItem>(value);
    check<XmppInviteRoomItemCoturn>(value);
    check<XmppRemoteVideoUrlItem>(value);
    check<XmppUserItem>(value);
    check<XmppUserItemCflag>(value);
    check<XmppUserItemMoreInfo>(value);
    check<XmppConfigItem>(value);
    check<BizSwitchCfg>(value);
    check<Sys_config>(value);
    check<Server_url>(value);
    check<UserReasonItem>(value);
    check<OtherReasonItem>(value);

    // The meeting layer builds media server addresses from these.
    const auto join = check<XmppJoinRoomItem>(value);
    if (join->roomInfo && join->roomInfo->room_status)
        (void)SrsAddress::from(join->roomInfo->room_status->srsUrl, join->roomInfo->room_status->srsPort);
    else if (value.is_object())
        __builtin_trap(); // read from an object, every nested part is present
    const auto member = check<Participants>(value);
    if (const auto address = SrsAddress::from(member->srsUrl, member->srsPort))
        if (!address->url(QStringLiteral("http"), QStringLiteral("/rtc/v1/play/")).isValid())
            __builtin_trap();
    return 0;
}

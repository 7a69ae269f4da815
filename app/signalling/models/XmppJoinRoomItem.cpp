#include "signalling/models/XmppJoinRoomItem.h"

#include "signalling/models/ModelTable.h"
#include "signalling/models/Participants.h"
#include "signalling/models/Resolution.h"
#include "signalling/models/RoomInfo.h"

namespace {

using XmppJoinRoomItemTable = ModelTable<XmppJoinRoomItem>;

const XmppJoinRoomItemTable& XmppJoinRoomItemFields()
{
    static const XmppJoinRoomItemTable fields = std::move(XmppJoinRoomItemTable()
        .text("idType", &XmppJoinRoomItem::idType)
        .integer("level", &XmppJoinRoomItem::level)
        .integer("joinIdx", &XmppJoinRoomItem::joinIdx)
        .boolean("isCloseMic", &XmppJoinRoomItem::isCloseMic)
        .raw("coturn", &XmppJoinRoomItem::coturn)
        .text("rCreateTime", &XmppJoinRoomItem::rCreateTime)
        .nested("myself_info", &XmppJoinRoomItem::myself_info)
        .nested("resolution", &XmppJoinRoomItem::resolution)
        .nested("roomInfo", &XmppJoinRoomItem::roomInfo));
    return fields;
}

} // namespace

std::shared_ptr<XmppJoinRoomItem> XmppJoinRoomItem::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppJoinRoomItem>(dictionary);
}

XmppJoinRoomItem::XmppJoinRoomItem(const nlohmann::json& dictionary) { XmppJoinRoomItemFields().read(*this, dictionary); }

nlohmann::json XmppJoinRoomItem::dictionaryRepresentation() const { return XmppJoinRoomItemFields().write(*this); }

QString XmppJoinRoomItem::description() const { return SignalModel::description(dictionaryRepresentation()); }

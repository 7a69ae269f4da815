#include "signalling/models/XmppInviteRoomItem.h"

#include "signalling/models/ModelTable.h"
#include "signalling/models/XmppInviteRoomItemCoturn.h"

namespace {

using XmppInviteRoomItemTable = ModelTable<XmppInviteRoomItem>;

const XmppInviteRoomItemTable& XmppInviteRoomItemFields()
{
    static const XmppInviteRoomItemTable fields = std::move(XmppInviteRoomItemTable()
        .text("roomId", &XmppInviteRoomItem::roomId)
        .text("roomName", &XmppInviteRoomItem::roomName)
        .text("roomMode", &XmppInviteRoomItem::roomMode)
        .integer("kmsLevel", &XmppInviteRoomItem::kmsLevel)
        .nested("coturn", &XmppInviteRoomItem::coturn)
        .text("inviter", &XmppInviteRoomItem::inviter)
        .boolean("isP2P", &XmppInviteRoomItem::isP2P)
        .boolean("isMultiCastAllowed", &XmppInviteRoomItem::isMultiCastAllowed)
        .raw("participants_exist", &XmppInviteRoomItem::participants_exist)
        .raw("invitees", &XmppInviteRoomItem::invitees));
    return fields;
}

} // namespace

std::shared_ptr<XmppInviteRoomItem> XmppInviteRoomItem::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppInviteRoomItem>(dictionary);
}

XmppInviteRoomItem::XmppInviteRoomItem(const nlohmann::json& dictionary) { XmppInviteRoomItemFields().read(*this, dictionary); }

nlohmann::json XmppInviteRoomItem::dictionaryRepresentation() const { return XmppInviteRoomItemFields().write(*this); }

QString XmppInviteRoomItem::description() const { return SignalModel::description(dictionaryRepresentation()); }

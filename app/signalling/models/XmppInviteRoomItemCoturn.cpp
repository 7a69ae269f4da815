#include "signalling/models/XmppInviteRoomItemCoturn.h"

#include "signalling/models/ModelTable.h"

namespace {

using XmppInviteRoomItemCoturnTable = ModelTable<XmppInviteRoomItemCoturn>;

const XmppInviteRoomItemCoturnTable& XmppInviteRoomItemCoturnFields()
{
    static const XmppInviteRoomItemCoturnTable fields = std::move(XmppInviteRoomItemCoturnTable()
        .text("stun", &XmppInviteRoomItemCoturn::stun)
        .text("turn", &XmppInviteRoomItemCoturn::turn));
    return fields;
}

} // namespace

std::shared_ptr<XmppInviteRoomItemCoturn> XmppInviteRoomItemCoturn::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppInviteRoomItemCoturn>(dictionary);
}

XmppInviteRoomItemCoturn::XmppInviteRoomItemCoturn(const nlohmann::json& dictionary) { XmppInviteRoomItemCoturnFields().read(*this, dictionary); }

nlohmann::json XmppInviteRoomItemCoturn::dictionaryRepresentation() const { return XmppInviteRoomItemCoturnFields().write(*this); }

QString XmppInviteRoomItemCoturn::description() const { return SignalModel::description(dictionaryRepresentation()); }

#include "signalling/models/XmppInviteRoomItemCoturn.h"

#include "signalling/models/ModelTable.h"

namespace {

using Table = ModelTable<XmppInviteRoomItemCoturn>;

const Table& table()
{
    static const Table fields = std::move(Table()
        .text("stun", &XmppInviteRoomItemCoturn::stun)
        .text("turn", &XmppInviteRoomItemCoturn::turn));
    return fields;
}

} // namespace

std::shared_ptr<XmppInviteRoomItemCoturn> XmppInviteRoomItemCoturn::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppInviteRoomItemCoturn>(dictionary);
}

XmppInviteRoomItemCoturn::XmppInviteRoomItemCoturn(const nlohmann::json& dictionary) { table().read(*this, dictionary); }

nlohmann::json XmppInviteRoomItemCoturn::dictionaryRepresentation() const { return table().write(*this); }

QString XmppInviteRoomItemCoturn::description() const { return SignalModel::description(dictionaryRepresentation()); }

#include "signalling/models/XmppRoomItem.h"

#include "signalling/models/ModelTable.h"

namespace {

using XmppRoomItemTable = ModelTable<XmppRoomItem>;

const XmppRoomItemTable& XmppRoomItemFields()
{
    static const XmppRoomItemTable fields = std::move(XmppRoomItemTable()
        .text("sessionId", &XmppRoomItem::sessionId)
        .text("roomId", &XmppRoomItem::roomId)
        .text("roomName", &XmppRoomItem::roomName)
        .text("roomMode", &XmppRoomItem::roomMode)
        .text("creator", &XmppRoomItem::creator)
        .text("creatorUsername", &XmppRoomItem::creatorUsername)
        .integer("createWay", &XmppRoomItem::createWay)
        .integer("kmsLevel", &XmppRoomItem::kmsLevel)
        .text("kms_url", &XmppRoomItem::kms_url)
        .integer("personNumMax", &XmppRoomItem::personNumMax)
        .integer("publisherNumMax", &XmppRoomItem::publisherNumMax)
        .integer("winMode", &XmppRoomItem::winMode)
        .text("host", &XmppRoomItem::host)
        .text("maxWin", &XmppRoomItem::maxWin)
        .boolean("isHideWin", &XmppRoomItem::isHideWin)
        .boolean("isCloseMic", &XmppRoomItem::isCloseMic)
        .boolean("isCloseInOutSound", &XmppRoomItem::isCloseInOutSound)
        .boolean("hostAccessLock", &XmppRoomItem::hostAccessLock)
        .boolean("joinLock", &XmppRoomItem::joinLock)
        .text("password", &XmppRoomItem::password)
        .text("joinTime", &XmppRoomItem::joinTime)
        .raw("participants", &XmppRoomItem::participants));
    return fields;
}

} // namespace

std::shared_ptr<XmppRoomItem> XmppRoomItem::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppRoomItem>(dictionary);
}

XmppRoomItem::XmppRoomItem(const nlohmann::json& dictionary) { XmppRoomItemFields().read(*this, dictionary); }

nlohmann::json XmppRoomItem::dictionaryRepresentation() const { return XmppRoomItemFields().write(*this); }

QString XmppRoomItem::description() const { return SignalModel::description(dictionaryRepresentation()); }

#include "signalling/models/Room_status.h"

#include "signalling/models/ModelTable.h"

namespace {

using Room_statusTable = ModelTable<Room_status>;

const Room_statusTable& Room_statusFields()
{
    static const Room_statusTable fields = std::move(Room_statusTable()
        .text("sessionId", &Room_status::sessionId)
        .text("roomId", &Room_status::roomId)
        .text("roomName", &Room_status::roomName)
        .text("password", &Room_status::password)
        .text("creator", &Room_status::creator)
        .text("creatorUsername", &Room_status::creatorUsername)
        .integer("createWay", &Room_status::createWay)
        .text("roomMode", &Room_status::roomMode)
        .integer("kmsLevel", &Room_status::kmsLevel)
        .text("kms_url", &Room_status::kms_url)
        .integer("personNumMax", &Room_status::personNumMax)
        .integer("publisherNumMax", &Room_status::publisherNumMax)
        .integer("winMode", &Room_status::winMode)
        .text("host", &Room_status::host)
        .text("presenter", &Room_status::presenter)
        .raw("cohost", &Room_status::cohost)
        .text("maxWin", &Room_status::maxWin)
        .boolean("isHideWin", &Room_status::isHideWin)
        .boolean("isCloseMic", &Room_status::isCloseMic)
        .boolean("isCloseInOutSound", &Room_status::isCloseInOutSound)
        .boolean("hostAccessLock", &Room_status::hostAccessLock)
        .boolean("joinLock", &Room_status::joinLock)
        .text("chatPermission", &Room_status::chatPermission)
        .boolean("psLock", &Room_status::psLock)
        .text("obj", &Room_status::obj)
        .raw("participants", &Room_status::participants)
        .text("srs_url", &Room_status::srsUrl)
        .text("srs_http_api_port", &Room_status::srsPort));
    return fields;
}

} // namespace

std::shared_ptr<Room_status> Room_status::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<Room_status>(dictionary);
}

Room_status::Room_status(const nlohmann::json& dictionary) { Room_statusFields().read(*this, dictionary); }

nlohmann::json Room_status::dictionaryRepresentation() const { return Room_statusFields().write(*this); }

QString Room_status::description() const { return SignalModel::description(dictionaryRepresentation()); }

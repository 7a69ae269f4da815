#include "signalling/models/RoomInfo.h"

#include "signalling/models/ModelTable.h"
#include "signalling/models/Invitees.h"
#include "signalling/models/Participants.h"
#include "signalling/models/Room_status.h"

namespace {

using RoomInfoTable = ModelTable<RoomInfo>;

const RoomInfoTable& RoomInfoFields()
{
    static const RoomInfoTable fields = std::move(RoomInfoTable()
        .nested("room_status", &RoomInfo::room_status)
        .array("participants_exist", &RoomInfo::participants_exist)
        .array("invitees", &RoomInfo::invitees));
    return fields;
}

} // namespace

std::shared_ptr<RoomInfo> RoomInfo::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<RoomInfo>(dictionary);
}

RoomInfo::RoomInfo(const nlohmann::json& dictionary) { RoomInfoFields().read(*this, dictionary); }

nlohmann::json RoomInfo::dictionaryRepresentation() const { return RoomInfoFields().write(*this); }

QString RoomInfo::description() const { return SignalModel::description(dictionaryRepresentation()); }

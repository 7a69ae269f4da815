#include "signalling/models/UserReasonItem.h"

#include "signalling/models/ModelTable.h"
#include "signalling/models/Participants.h"
#include "signalling/models/Room_status.h"

namespace {

using UserReasonItemTable = ModelTable<UserReasonItem>;

const UserReasonItemTable& UserReasonItemFields()
{
    static const UserReasonItemTable fields = std::move(UserReasonItemTable()
        .nested("room_status", &UserReasonItem::room_status)
        .array("participants_chg", &UserReasonItem::participants_chg));
    return fields;
}

} // namespace

std::shared_ptr<UserReasonItem> UserReasonItem::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<UserReasonItem>(dictionary);
}

UserReasonItem::UserReasonItem(const nlohmann::json& dictionary) { UserReasonItemFields().read(*this, dictionary); }

nlohmann::json UserReasonItem::dictionaryRepresentation() const { return UserReasonItemFields().write(*this); }

QString UserReasonItem::description() const { return SignalModel::description(dictionaryRepresentation()); }

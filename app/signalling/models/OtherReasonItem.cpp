#include "signalling/models/OtherReasonItem.h"

#include "signalling/models/ModelTable.h"
#include "signalling/models/Participants.h"
#include "signalling/models/Room_status.h"

namespace {

using OtherReasonItemTable = ModelTable<OtherReasonItem>;

const OtherReasonItemTable& OtherReasonItemFields()
{
    static const OtherReasonItemTable fields = std::move(OtherReasonItemTable()
        .nested("room_status", &OtherReasonItem::room_status)
        .array("participants_join", &OtherReasonItem::participants_join)
        .array("participants_leave", &OtherReasonItem::participants_leave)
        .array("participants_chg", &OtherReasonItem::participants_chg));
    return fields;
}

} // namespace

std::shared_ptr<OtherReasonItem> OtherReasonItem::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<OtherReasonItem>(dictionary);
}

OtherReasonItem::OtherReasonItem(const nlohmann::json& dictionary) { OtherReasonItemFields().read(*this, dictionary); }

nlohmann::json OtherReasonItem::dictionaryRepresentation() const { return OtherReasonItemFields().write(*this); }

QString OtherReasonItem::description() const { return SignalModel::description(dictionaryRepresentation()); }

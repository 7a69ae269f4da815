#include "signalling/models/XmppUserItemMoreInfo.h"

#include "signalling/models/ModelTable.h"

namespace {

using Table = ModelTable<XmppUserItemMoreInfo>;

const Table& table()
{
    static const Table fields = std::move(Table()
        .text("shareScreen", &XmppUserItemMoreInfo::shareScreen)
        .text("canP2P", &XmppUserItemMoreInfo::canP2P)
        .text("roomID", &XmppUserItemMoreInfo::roomID));
    return fields;
}

} // namespace

std::shared_ptr<XmppUserItemMoreInfo> XmppUserItemMoreInfo::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppUserItemMoreInfo>(dictionary);
}

XmppUserItemMoreInfo::XmppUserItemMoreInfo(const nlohmann::json& dictionary) { table().read(*this, dictionary); }

nlohmann::json XmppUserItemMoreInfo::dictionaryRepresentation() const { return table().write(*this); }

QString XmppUserItemMoreInfo::description() const { return SignalModel::description(dictionaryRepresentation()); }

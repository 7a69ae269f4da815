#include "signalling/models/XmppUserItemMoreInfo.h"

#include "signalling/models/ModelTable.h"

namespace {

using XmppUserItemMoreInfoTable = ModelTable<XmppUserItemMoreInfo>;

const XmppUserItemMoreInfoTable& XmppUserItemMoreInfoFields()
{
    static const XmppUserItemMoreInfoTable fields = std::move(XmppUserItemMoreInfoTable()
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

XmppUserItemMoreInfo::XmppUserItemMoreInfo(const nlohmann::json& dictionary) { XmppUserItemMoreInfoFields().read(*this, dictionary); }

nlohmann::json XmppUserItemMoreInfo::dictionaryRepresentation() const { return XmppUserItemMoreInfoFields().write(*this); }

QString XmppUserItemMoreInfo::description() const { return SignalModel::description(dictionaryRepresentation()); }

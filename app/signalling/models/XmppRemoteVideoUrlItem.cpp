#include "signalling/models/XmppRemoteVideoUrlItem.h"

#include "signalling/models/ModelTable.h"

namespace {

using XmppRemoteVideoUrlItemTable = ModelTable<XmppRemoteVideoUrlItem>;

const XmppRemoteVideoUrlItemTable& XmppRemoteVideoUrlItemFields()
{
    static const XmppRemoteVideoUrlItemTable fields = std::move(XmppRemoteVideoUrlItemTable()
        .text("number", &XmppRemoteVideoUrlItem::number)
        .text("pullStreamPort", &XmppRemoteVideoUrlItem::pullStreamPort)
        .text("pullStreamIp", &XmppRemoteVideoUrlItem::pullStreamIp)
        .boolean("return_code", &XmppRemoteVideoUrlItem::return_code));
    return fields;
}

} // namespace

std::shared_ptr<XmppRemoteVideoUrlItem> XmppRemoteVideoUrlItem::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppRemoteVideoUrlItem>(dictionary);
}

XmppRemoteVideoUrlItem::XmppRemoteVideoUrlItem(const nlohmann::json& dictionary) { XmppRemoteVideoUrlItemFields().read(*this, dictionary); }

nlohmann::json XmppRemoteVideoUrlItem::dictionaryRepresentation() const { return XmppRemoteVideoUrlItemFields().write(*this); }

QString XmppRemoteVideoUrlItem::description() const { return SignalModel::description(dictionaryRepresentation()); }

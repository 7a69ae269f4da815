#include "signalling/models/XmppRemoteVideoUrlItem.h"

#include "signalling/models/ModelTable.h"

namespace {

using Table = ModelTable<XmppRemoteVideoUrlItem>;

const Table& table()
{
    static const Table fields = std::move(Table()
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

XmppRemoteVideoUrlItem::XmppRemoteVideoUrlItem(const nlohmann::json& dictionary) { table().read(*this, dictionary); }

nlohmann::json XmppRemoteVideoUrlItem::dictionaryRepresentation() const { return table().write(*this); }

QString XmppRemoteVideoUrlItem::description() const { return SignalModel::description(dictionaryRepresentation()); }

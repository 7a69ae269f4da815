#include "signalling/models/XmppUserItemCflag.h"

#include "signalling/models/ModelTable.h"

namespace {

using Table = ModelTable<XmppUserItemCflag>;

const Table& table()
{
    static const Table fields = std::move(Table()
        .text("apName", &XmppUserItemCflag::apName)
        .text("apPwd", &XmppUserItemCflag::apPwd)
        .text("screenModel", &XmppUserItemCflag::screenModel));
    return fields;
}

} // namespace

std::shared_ptr<XmppUserItemCflag> XmppUserItemCflag::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppUserItemCflag>(dictionary);
}

XmppUserItemCflag::XmppUserItemCflag(const nlohmann::json& dictionary) { table().read(*this, dictionary); }

nlohmann::json XmppUserItemCflag::dictionaryRepresentation() const { return table().write(*this); }

QString XmppUserItemCflag::description() const { return SignalModel::description(dictionaryRepresentation()); }

#include "signalling/models/XmppUserItemCflag.h"

#include "signalling/models/ModelTable.h"

namespace {

using XmppUserItemCflagTable = ModelTable<XmppUserItemCflag>;

const XmppUserItemCflagTable& XmppUserItemCflagFields()
{
    static const XmppUserItemCflagTable fields = std::move(XmppUserItemCflagTable()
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

XmppUserItemCflag::XmppUserItemCflag(const nlohmann::json& dictionary) { XmppUserItemCflagFields().read(*this, dictionary); }

nlohmann::json XmppUserItemCflag::dictionaryRepresentation() const { return XmppUserItemCflagFields().write(*this); }

QString XmppUserItemCflag::description() const { return SignalModel::description(dictionaryRepresentation()); }

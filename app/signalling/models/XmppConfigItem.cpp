#include "signalling/models/XmppConfigItem.h"

#include "signalling/models/ModelTable.h"
#include "signalling/models/BizSwitchCfg.h"
#include "signalling/models/Server_url.h"
#include "signalling/models/Sys_config.h"

namespace {

using XmppConfigItemTable = ModelTable<XmppConfigItem>;

const XmppConfigItemTable& XmppConfigItemFields()
{
    static const XmppConfigItemTable fields = std::move(XmppConfigItemTable()
        .nested("bizSwitchCfg", &XmppConfigItem::bizSwitchCfg)
        .nested("sys_config", &XmppConfigItem::sys_config)
        .nested("server_url", &XmppConfigItem::server_url));
    return fields;
}

} // namespace

std::shared_ptr<XmppConfigItem> XmppConfigItem::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<XmppConfigItem>(dictionary);
}

XmppConfigItem::XmppConfigItem(const nlohmann::json& dictionary) { XmppConfigItemFields().read(*this, dictionary); }

nlohmann::json XmppConfigItem::dictionaryRepresentation() const { return XmppConfigItemFields().write(*this); }

QString XmppConfigItem::description() const { return SignalModel::description(dictionaryRepresentation()); }

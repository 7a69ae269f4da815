#include "signalling/models/BizSwitchCfg.h"

#include "signalling/models/ModelTable.h"

namespace {

using BizSwitchCfgTable = ModelTable<BizSwitchCfg>;

const BizSwitchCfgTable& BizSwitchCfgFields()
{
    static const BizSwitchCfgTable fields = std::move(BizSwitchCfgTable()
        .boolean("memberInfo", &BizSwitchCfg::memberInfo)
        .boolean("callQuality", &BizSwitchCfg::callQuality));
    return fields;
}

} // namespace

std::shared_ptr<BizSwitchCfg> BizSwitchCfg::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<BizSwitchCfg>(dictionary);
}

BizSwitchCfg::BizSwitchCfg(const nlohmann::json& dictionary) { BizSwitchCfgFields().read(*this, dictionary); }

nlohmann::json BizSwitchCfg::dictionaryRepresentation() const { return BizSwitchCfgFields().write(*this); }

QString BizSwitchCfg::description() const { return SignalModel::description(dictionaryRepresentation()); }

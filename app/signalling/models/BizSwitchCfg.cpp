#include "signalling/models/BizSwitchCfg.h"

#include "signalling/models/ModelTable.h"

namespace {

using Table = ModelTable<BizSwitchCfg>;

const Table& table()
{
    static const Table fields = std::move(Table()
        .boolean("memberInfo", &BizSwitchCfg::memberInfo)
        .boolean("callQuality", &BizSwitchCfg::callQuality));
    return fields;
}

} // namespace

std::shared_ptr<BizSwitchCfg> BizSwitchCfg::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<BizSwitchCfg>(dictionary);
}

BizSwitchCfg::BizSwitchCfg(const nlohmann::json& dictionary) { table().read(*this, dictionary); }

nlohmann::json BizSwitchCfg::dictionaryRepresentation() const { return table().write(*this); }

QString BizSwitchCfg::description() const { return SignalModel::description(dictionaryRepresentation()); }

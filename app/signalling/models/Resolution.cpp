#include "signalling/models/Resolution.h"

#include "signalling/models/ModelTable.h"

namespace {

using Table = ModelTable<Resolution>;

const Table& table()
{
    static const Table fields = std::move(Table()
        .text("width", &Resolution::width)
        .text("height", &Resolution::height));
    return fields;
}

} // namespace

std::shared_ptr<Resolution> Resolution::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<Resolution>(dictionary);
}

Resolution::Resolution(const nlohmann::json& dictionary) { table().read(*this, dictionary); }

nlohmann::json Resolution::dictionaryRepresentation() const { return table().write(*this); }

QString Resolution::description() const { return SignalModel::description(dictionaryRepresentation()); }

#include "signalling/models/Resolution.h"

#include "signalling/models/ModelTable.h"

namespace {

using ResolutionTable = ModelTable<Resolution>;

const ResolutionTable& ResolutionFields()
{
    static const ResolutionTable fields = std::move(ResolutionTable()
        .text("width", &Resolution::width)
        .text("height", &Resolution::height));
    return fields;
}

} // namespace

std::shared_ptr<Resolution> Resolution::modelObjectWithDictionary(const nlohmann::json& dictionary)
{
    return std::make_shared<Resolution>(dictionary);
}

Resolution::Resolution(const nlohmann::json& dictionary) { ResolutionFields().read(*this, dictionary); }

nlohmann::json Resolution::dictionaryRepresentation() const { return ResolutionFields().write(*this); }

QString Resolution::description() const { return SignalModel::description(dictionaryRepresentation()); }

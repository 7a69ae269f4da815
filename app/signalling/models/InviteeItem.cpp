#include "signalling/models/InviteeItem.h"

#include "signalling/SignalTools.h"

#include <nlohmann/json.hpp>

namespace {

void putUnlessBlank(nlohmann::json& out, const char* key, const std::optional<QString>& value)
{
    if (value && !SignalTools::isEmptyString(*value))
        out[key] = value->toStdString();
}

} // namespace

nlohmann::json InviteeItem::jsonString() const
{
    nlohmann::json out = nlohmann::json::object();
    putUnlessBlank(out, "number", number);
    putUnlessBlank(out, "idType", idType);
    out["isP2P"] = isP2P;
    putUnlessBlank(out, "jid", jid);
    return out;
}

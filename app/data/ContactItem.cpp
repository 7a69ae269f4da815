#include "data/ContactItem.h"

#include "core/Settings.h"
#include "data/RecordJson.h"

#include <nlohmann/json.hpp>

using namespace recordjson;

ContactItem::ContactItem() : qpnum(Settings::ownNumber()) {}

std::optional<ContactItem> ContactItem::fromJson(const nlohmann::json& value, QString* error)
{
    if (!requireObject(value, "contact", error))
        return std::nullopt;
    ContactItem item{Blank{}};
    if (!readOptional(value, "name", item.name, error) || !readOptional(value, "num", item.num, error) ||
        !readOptional(value, "aat", item.aat, error) || !readOptional(value, "avatarID", item.avatarID, error) ||
        !readOptional(value, "qpnum", item.qpnum, error))
        return std::nullopt;
    return item;
}

nlohmann::json ContactItem::toJson() const
{
    auto j = nlohmann::json::object();
    writeOptional(j, "name", name);
    writeOptional(j, "num", num);
    writeOptional(j, "aat", aat);
    writeOptional(j, "avatarID", avatarID);
    writeOptional(j, "qpnum", qpnum);
    return j;
}

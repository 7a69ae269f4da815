#include "data/ReplyJson.h"

#include "core/BoundedJson.h"

#include <nlohmann/json.hpp>

std::optional<nlohmann::json> ReplyJson::parse(const QByteArray& body)
{
    auto value = BoundedJson::parse(std::string_view(body.constData(), std::size_t(body.size())), maxNestingDepth);
    if (!value || !(value->is_object() || value->is_array()))
        return std::nullopt;
    return value;
}

#include "data/ReplyJson.h"

#include <nlohmann/json.hpp>

std::optional<nlohmann::json> ReplyJson::parse(const QByteArray& body)
{
    if (body.isEmpty())
        return std::nullopt;
    bool tooDeep = false;
    nlohmann::json value = nlohmann::json::parse(
        body.constBegin(), body.constEnd(),
        [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > maxNestingDepth)
                tooDeep = true;
            return !tooDeep;
        },
        false);
    if (tooDeep || value.is_discarded() || !(value.is_object() || value.is_array()))
        return std::nullopt;
    return value;
}

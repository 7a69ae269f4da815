#include "core/BoundedJson.h"

#include <nlohmann/json.hpp>

std::optional<nlohmann::json> BoundedJson::parse(std::string_view text, int maxDepth)
{
    if (text.empty())
        return std::nullopt;
    bool tooDeep = false;
    nlohmann::json value = nlohmann::json::parse(
        text.begin(), text.end(),
        [&tooDeep, maxDepth](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > maxDepth)
                tooDeep = true;
            return !tooDeep;
        },
        false);
    if (tooDeep || value.is_discarded())
        return std::nullopt;
    return value;
}

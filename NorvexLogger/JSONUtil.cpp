#include "JSONUtil.h"

#include <nlohmann/json.hpp>

namespace norvex {

std::optional<std::string> JSONUtil::dictionaryToJSONString(const nlohmann::json& dictionary)
{
    try {
        return dictionary.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace norvex

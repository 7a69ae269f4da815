#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace norvex {

class JSONUtil {
public:
    // Pretty-printed UTF-8 text, or nothing when the value cannot be written
    // (for instance a string that is not valid UTF-8).
    static std::optional<std::string> dictionaryToJSONString(const nlohmann::json& dictionary);
};

} // namespace norvex

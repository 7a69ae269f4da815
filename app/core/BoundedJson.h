#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

// JSON text from outside, parsed without exceptions and nested no deeper than
// the code that walks it (recursively) can follow.
class BoundedJson {
public:
    static constexpr int maxNestingDepth = 256;

    // Nothing for text that is not JSON or nests deeper than `maxDepth`.
    static std::optional<nlohmann::json> parse(std::string_view text, int maxDepth = maxNestingDepth);
};

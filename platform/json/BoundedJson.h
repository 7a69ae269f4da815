#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

// JSON text from outside, parsed without exceptions and nested no deeper than
// the code that walks it (recursively) can follow, in time linear in the
// size of the text.
class BoundedJson {
public:
    static constexpr int maxNestingDepth = 256;

    // Nothing for text that is not JSON or has containers nested more than
    // `maxDepth` deep (a lone value is depth 0, [1] depth 1).
    static std::optional<nlohmann::json> parse(std::string_view text, int maxDepth = maxNestingDepth);
};

#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>
#include <string_view>

// The JSON content of signalling messages, as both ends read it: with a
// nesting limit, so that no message can exhaust the stack of the code that
// later copies, walks or writes the parsed value.
class XmppContent {
public:
    XmppContent() = delete;

    static constexpr int maxNestingDepth = 64;

    // The JSON object or array in `text`; nothing for a null text, a parse
    // error, any other top-level value or nesting deeper than maxNestingDepth.
    static std::optional<nlohmann::json> parse(const QString& text);
    static std::optional<nlohmann::json> parse(std::string_view utf8);

    // The first number of a signalling version text ("2.1.0" -> 2); -1 when
    // there is none or it does not fit.
    static long long majorVersion(const QString& version);
};

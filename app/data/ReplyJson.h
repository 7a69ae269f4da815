#pragma once

#include "json/BoundedJson.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>

#include <optional>

// JSON of a server reply: an object or an array at the top, nested no deeper
// than the code that walks it can follow.
class ReplyJson {
public:
    static constexpr int maxNestingDepth = BoundedJson::maxNestingDepth;

    // Nothing for an empty body, text that is not JSON, a top level that is
    // neither an object nor an array, or nesting beyond the limit.
    static std::optional<nlohmann::json> parse(const QByteArray& body);

    // The reply is an object whose "status" is the Boolean true.
    static bool statusIsTrue(const nlohmann::json& reply);
};

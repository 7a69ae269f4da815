#pragma once

#include "xmpp/XmppContent.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

// The string test and the JSON text conversions of the signalling client.
class SignalTools {
public:
    SignalTools() = delete;

    // True for a null string and for one that is empty once white space and
    // line breaks are trimmed from both ends.
    static bool isEmptyString(const QString& text);
    static bool isEmptyString(const char* text);
    // True for JSON null and for a blank JSON string; any other value is not empty.
    static bool isEmptyString(const nlohmann::json& value);

    // The map (or array) as compact JSON text: no blanks between tokens,
    // every "/" written as "\/", control characters escaped, every other
    // character as raw UTF-8. Nothing, with one log line, when it cannot be
    // written (not an object or array, a string that is not UTF-8, a number
    // that is not finite, binary data).
    static std::optional<QString> dic_JSONString(const nlohmann::json& map);

    // The JSON object or array in `text`; nothing for a null string, a parse
    // error, any other top-level value or nesting deeper than maxNestingDepth.
    // The service reads client messages with the same rule (XmppContent).
    static std::optional<nlohmann::json> dicWithJsonString(const QString& text);
    static constexpr int maxNestingDepth = XmppContent::maxNestingDepth;
};

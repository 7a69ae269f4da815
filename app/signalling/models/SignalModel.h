#pragma once

// The reading rules shared by every JSON model of the signalling client.
//
// A model reads one decoded JSON object. A missing key and JSON null are both
// "nothing". Each field kind converts what it finds:
// - text: a string as it stands; a number as its decimal text; a boolean as
//   "1" or "0"; an object or array as its compact JSON text. Nothing leaves
//   the text absent.
// - signed 64-bit integer: see integerValue.
// - boolean: see boolValue.
// - raw value: kept exactly as received.
// Models write their fields back with the same keys; absent fields are left
// out, integers and booleans are always written.

#include "xmpp/XmppContent.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A JSON value kept exactly as received; null when absent.
using RawJson = std::shared_ptr<const nlohmann::json>;

class SignalModel {
public:
    SignalModel() = delete;

    // The value under `key` of `dictionary`; nullptr when `dictionary` is not
    // an object, the key is missing or its value is JSON null.
    static const nlohmann::json* objectOrNilForKey(const char* key, const nlohmann::json& dictionary);

    // Text of a field; nothing for nullptr.
    static std::optional<QString> textValue(const nlohmann::json* value);

    // nullptr gives 0; a number gives its integer value (fractions cut toward
    // zero, true 1, false 0); a string is read as a decimal: leading blanks
    // skipped, an optional sign, then digits up to the first other character
    // (no digits give 0); beyond the 64-bit range the nearest limit. Any other
    // value gives 0.
    static std::int64_t integerValue(const nlohmann::json* value);
    // The decimal reading of integerValue for a text.
    static std::int64_t integerValue(const std::string& text);

    // nullptr gives false; a number is true when not zero; a string is true
    // when, after leading blanks, an optional sign and leading zeros, its
    // first character is Y, y, T, t or a digit 1 to 9. Any other value gives false.
    static bool boolValue(const nlohmann::json* value);
    static bool boolValue(const std::string& text);

    // A copy of `value` to keep as a raw field; null for nullptr.
    static RawJson rawValue(const nlohmann::json* value);
    static RawJson raw(nlohmann::json value);

    // The object encoded in `text`, or nothing when the text is not JSON, is
    // not an object or nests deeper than maxNestingDepth.
    static std::optional<nlohmann::json> objectFromJsonText(const std::string& text);
    static constexpr int maxNestingDepth = XmppContent::maxNestingDepth;

    // A model's written table as one line of JSON text, with secrets replaced.
    static QString description(const nlohmann::json& dictionary);
};

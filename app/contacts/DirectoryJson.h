#pragma once

// Lenient reading of the company book's JSON: a member that is missing or of
// another JSON kind reads as its default.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>

namespace directory_json {

// A string member, else "".
QString text(const nlohmann::json& object, const char* key);
// An integral number member that fits a signed 64-bit integer, else 0 (a
// number given as text or with a fraction is not one).
std::int64_t integer(const nlohmann::json& object, const char* key);
// A member that is an array whose every element is an object, else null.
const nlohmann::json* objectArray(const nlohmann::json& object, const char* key);
// `value` when it is an array of objects, else null.
const nlohmann::json* asObjectArray(const nlohmann::json* value);

} // namespace directory_json

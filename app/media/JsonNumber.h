#pragma once

// Reading numbers of outside JSON; used only by this library's sources.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace media_detail {

// A JSON number with an integral value that fits 32 bits (3 and 3.0 alike);
// no value for fractions, texts, booleans and anything out of range.
std::optional<std::int32_t> int32FromNumber(const nlohmann::json& value);

// Optional sign and decimal digits only, within the 64-bit range.
std::optional<std::int64_t> int64FromDecimalText(const std::string& text);

} // namespace media_detail

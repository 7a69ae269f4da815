#include "media/JsonNumber.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace media_detail {

std::optional<std::int32_t> int32FromNumber(const nlohmann::json& value)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > std::uint64_t(kMax))
            return std::nullopt;
        return std::int32_t(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < kMin || v > kMax)
            return std::nullopt;
        return std::int32_t(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (!(std::trunc(v) == v) || v < double(kMin) || v > double(kMax))
            return std::nullopt;
        return std::int32_t(v);
    }
    return std::nullopt;
}

std::optional<std::int64_t> int64FromDecimalText(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return std::nullopt; // "+-1"
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

} // namespace media_detail

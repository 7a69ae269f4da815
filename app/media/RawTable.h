#pragma once

// Lookup helpers behind fromRaw/rawValue; used only by this library's sources.

#include <cstdint>
#include <optional>
#include <utility>

namespace media_detail {

// Cases of E in declaration order, each with its raw value.
template <class E, class Stored, std::size_t N, class Raw>
std::optional<E> caseForRaw(const std::pair<E, Stored> (&table)[N], const Raw& raw)
{
    for (const auto& [value, stored] : table)
        if (raw == stored)
            return value;
    return std::nullopt;
}

template <class E, class Stored, std::size_t N>
Stored rawForCase(const std::pair<E, Stored> (&table)[N], E value)
{
    for (const auto& [v, stored] : table)
        if (v == value)
            return stored;
    return Stored{};
}

// Integer enumerations: the raw value is the enumerator's value.
template <class E, std::size_t N>
std::optional<E> caseForNumber(const E (&cases)[N], std::int64_t raw)
{
    for (E value : cases)
        if (static_cast<std::int64_t>(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace media_detail

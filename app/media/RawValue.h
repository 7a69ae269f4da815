#pragma once

// Conversion between the shared enumerations and their raw values.
//
// Every enumeration with a raw value specialises RawValueOf with the type of
// its raw value and declares fromRaw<E>; rawValue(E) is an ordinary overload.
// fromRaw matches exactly: texts byte for byte and case-sensitively, numbers
// by equal value; anything else gives no value.

#include <optional>

template <class E>
struct RawValueOf;

template <class E>
std::optional<E> fromRaw(const typename RawValueOf<E>::type& raw);

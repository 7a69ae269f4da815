#include "signalling/models/SignalModel.h"

#include "core/LogRedaction.h"
#include "xmpp/XmppContent.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using nlohmann::json;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string compactText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

} // namespace

const json* SignalModel::objectOrNilForKey(const char* key, const json& dictionary)
{
    if (!dictionary.is_object())
        return nullptr;
    const auto it = dictionary.find(key);
    if (it == dictionary.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> SignalModel::textValue(const json* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    switch (value->type()) {
    case json::value_t::string: return QString::fromStdString(value->get_ref<const std::string&>());
    case json::value_t::boolean: return value->get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    case json::value_t::number_integer: return QString::number(value->get<std::int64_t>());
    case json::value_t::number_unsigned: return QString::number(value->get<std::uint64_t>());
    default: return QString::fromStdString(compactText(*value));
    }
}

std::int64_t SignalModel::integerValue(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate as a negative number, whose range holds the minimum.
    std::int64_t result = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (result < (kMin + digit) / 10)
            return negative ? kMin : kMax;
        result = result * 10 - digit;
    }
    if (negative)
        return result;
    return result == kMin ? kMax : -result;
}

std::int64_t SignalModel::integerValue(const json* value)
{
    if (!value)
        return 0;
    switch (value->type()) {
    case json::value_t::boolean: return value->get<bool>() ? 1 : 0;
    case json::value_t::number_integer: return value->get<std::int64_t>();
    case json::value_t::number_unsigned: {
        const auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    case json::value_t::number_float: {
        const double d = value->get<double>();
        if (std::isnan(d))
            return 0;
        // 2^63 is exactly representable; everything at or past it is out of range.
        if (d >= 9223372036854775808.0)
            return kMax;
        if (d <= -9223372036854775808.0)
            return kMin;
        return static_cast<std::int64_t>(d); // cuts toward zero
    }
    case json::value_t::string: return integerValue(value->get_ref<const std::string&>());
    default: return 0;
    }
}

bool SignalModel::boolValue(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i == text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool SignalModel::boolValue(const json* value)
{
    if (!value)
        return false;
    switch (value->type()) {
    case json::value_t::boolean: return value->get<bool>();
    case json::value_t::number_integer: return value->get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: return value->get<std::uint64_t>() != 0;
    case json::value_t::number_float: return value->get<double>() != 0.0;
    case json::value_t::string: return boolValue(value->get_ref<const std::string&>());
    default: return false;
    }
}

RawJson SignalModel::rawValue(const json* value)
{
    if (!value)
        return nullptr;
    return std::make_shared<const json>(*value);
}

RawJson SignalModel::raw(json value) { return std::make_shared<const json>(std::move(value)); }

std::optional<json> SignalModel::objectFromJsonText(const std::string& text)
{
    auto parsed = XmppContent::parse(std::string_view(text));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

QString SignalModel::description(const json& dictionary)
{
    return QString::fromStdString(compactText(LogRedaction::redacted(dictionary)));
}

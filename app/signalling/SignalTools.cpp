#include "signalling/SignalTools.h"

#include "core/Log.h"
#include "core/LogRedaction.h"
#include "xmpp/XmppContent.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using nlohmann::json;

// Why `value` has no JSON text, or an empty string when it has one.
std::string unwritable(const json& value)
{
    switch (value.type()) {
    case json::value_t::object:
        for (const auto& [key, item] : value.items()) {
            std::string why = unwritable(item);
            if (!why.empty())
                return why;
        }
        return {};
    case json::value_t::array:
        for (const auto& item : value) {
            std::string why = unwritable(item);
            if (!why.empty())
                return why;
        }
        return {};
    case json::value_t::number_float:
        return std::isfinite(value.get<double>()) ? std::string() : std::string("invalid number value (not finite)");
    case json::value_t::binary: return "binary data has no JSON form";
    case json::value_t::discarded: return "discarded value";
    default: return {};
    }
}

void logFailure(const json& map, const std::string& error)
{
    const std::string text =
        LogRedaction::redacted(map).dump(-1, ' ', false, json::error_handler_t::replace);
    logError(QStringLiteral("fail to get JSON from dictionary: %1, error: %2")
                 .arg(QString::fromStdString(text), QString::fromStdString(error)));
}

} // namespace

bool SignalTools::isEmptyString(const QString& text) { return text.isNull() || text.trimmed().isEmpty(); }

bool SignalTools::isEmptyString(const char* text)
{
    return !text || isEmptyString(QString::fromUtf8(text));
}

bool SignalTools::isEmptyString(const json& value)
{
    if (value.is_null())
        return true;
    if (!value.is_string())
        return false;
    return isEmptyString(QString::fromStdString(value.get_ref<const std::string&>()));
}

std::optional<QString> SignalTools::dic_JSONString(const json& map)
{
    if (!map.is_object() && !map.is_array()) {
        logFailure(map, "the top level is neither an object nor an array");
        return std::nullopt;
    }
    const std::string why = unwritable(map);
    if (!why.empty()) {
        logFailure(map, why);
        return std::nullopt;
    }
    std::string text;
    try {
        text = map.dump();
    } catch (const json::exception& e) {
        logFailure(map, e.what()); // invalid UTF-8 in a string
        return std::nullopt;
    }
    // A "/" can only stand inside a string, so escaping every one is safe.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '/')
            out += '\\';
        out += c;
    }
    return QString::fromStdString(out);
}

std::optional<json> SignalTools::dicWithJsonString(const QString& text) { return XmppContent::parse(text); }

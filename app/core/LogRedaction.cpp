#include "core/LogRedaction.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace {

// Compared after folding: letters lowered, "_" and "-" left out, so that
// "Session-Key", "session_key" and "sessionKey" are one name.
constexpr std::array<std::string_view, 22> kRedactionSecretNames{
    "password", "psw",      "pwd",           "appwd",  "credential", "token",   "identitytoken", "vwt",
    "sessionkey", "openid", "unionid",       "authcode", "code",     "smscode", "cookie",        "setcookie",
    "authorization", "pass", "passwd",       "secret", "apikey",     "accesskey",
};

// Endings of the names of password, token and secret fields ("joinPsw",
// "roomPwd", "newPassword", "accessToken", "clientSecret").
constexpr std::array<std::string_view, 6> kRedactionSecretEndings{"psw", "pwd", "password", "passwd", "token", "secret"};

std::string foldedRedactionName(std::string_view key)
{
    std::string out;
    out.reserve(key.size());
    for (const char c : key) {
        if (c == '_' || c == '-')
            continue;
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return out;
}

bool isRedactedMember(const std::string& key, const nlohmann::json& value, bool codeIsSecret)
{
    if (value.is_null())
        return false;
    if (foldedRedactionName(key) == "code")
        return codeIsSecret && !value.is_number();
    return LogRedaction::isSecretKey(key);
}

// Writes redacted JSON text and stops once `limit` bytes are written.
struct CappedRedactionWriter {
    std::string out;
    std::size_t limit;
    bool full = false;

    void put(std::string_view s)
    {
        if (full)
            return;
        if (out.size() + s.size() > limit) {
            out.append(s.substr(0, limit - out.size()));
            full = true;
        } else {
            out.append(s);
        }
    }

    void write(const nlohmann::json& value, bool codeIsSecret)
    {
        if (full)
            return;
        if (value.is_object()) {
            put("{");
            bool first = true;
            for (auto it = value.begin(); it != value.end() && !full; ++it) {
                if (!first)
                    put(",");
                first = false;
                put(nlohmann::json(it.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                put(":");
                if (isRedactedMember(it.key(), it.value(), codeIsSecret))
                    put("\"***\"");
                else
                    write(it.value(), codeIsSecret);
            }
            put("}");
        } else if (value.is_array()) {
            put("[");
            bool first = true;
            for (const auto& item : value) {
                if (full)
                    break;
                if (!first)
                    put(",");
                first = false;
                write(item, codeIsSecret);
            }
            put("]");
        } else {
            put(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
};

} // namespace

bool LogRedaction::isSecretKey(const std::string& key)
{
    const std::string folded = foldedRedactionName(key);
    for (auto k : kRedactionSecretNames)
        if (folded == k)
            return true;
    for (auto ending : kRedactionSecretEndings)
        if (folded.size() >= ending.size() && folded.compare(folded.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

nlohmann::json LogRedaction::redacted(const nlohmann::json& value, bool codeIsSecret)
{
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = isRedactedMember(it.key(), it.value(), codeIsSecret) ? nlohmann::json("***")
                                                                               : redacted(it.value(), codeIsSecret);
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value)
            out.push_back(redacted(item, codeIsSecret));
        return out;
    }
    return value;
}

std::string LogRedaction::redactedText(const nlohmann::json& value, bool codeIsSecret, std::size_t maxLength,
                                       bool* truncated)
{
    CappedRedactionWriter writer{{}, maxLength};
    writer.write(value, codeIsSecret);
    if (truncated)
        *truncated = writer.full;
    return std::move(writer.out);
}

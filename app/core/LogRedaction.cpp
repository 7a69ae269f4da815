#include "core/LogRedaction.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 12> kSecretKeys{
    "password", "psw",     "pwd",  "apPwd",     "credential", "token",
    "identityToken", "vwt", "sessionkey", "openid", "authCode", "code",
};

// Endings of the names of password and token fields ("joinPsw", "roomPwd",
// "newPassword", "accessToken"), compared without letter case.
constexpr std::array<std::string_view, 4> kSecretKeyEndings{"psw", "pwd", "password", "token"};

bool endsWithIgnoringCase(std::string_view key, std::string_view ending)
{
    if (key.size() < ending.size())
        return false;
    const auto tail = key.substr(key.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        const char c = tail[i];
        const char lower = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        if (lower != ending[i])
            return false;
    }
    return true;
}

} // namespace

bool LogRedaction::isSecretKey(const std::string& key)
{
    for (auto k : kSecretKeys)
        if (key == k)
            return true;
    for (auto ending : kSecretKeyEndings)
        if (endsWithIgnoringCase(key, ending))
            return true;
    return false;
}

nlohmann::json LogRedaction::redacted(const nlohmann::json& value, bool codeIsSecret)
{
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            bool secret = isSecretKey(it.key());
            if (it.key() == "code")
                secret = codeIsSecret && !it.value().is_number();
            out[it.key()] = secret && !it.value().is_null() ? nlohmann::json("***")
                                                            : redacted(it.value(), codeIsSecret);
        }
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

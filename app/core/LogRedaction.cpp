#include "core/LogRedaction.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 12> kSecretKeys{
    "password", "psw",     "pwd",  "apPwd",     "credential", "token",
    "identityToken", "vwt", "sessionkey", "openid", "authCode", "code",
};

} // namespace

bool LogRedaction::isSecretKey(const std::string& key)
{
    for (auto k : kSecretKeys)
        if (key == k)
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

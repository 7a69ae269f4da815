#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>

// Account secrets never reach a log line or an event record: the values of
// secret keys are replaced, at any depth, by "***".
class LogRedaction {
public:
    // `codeIsSecret`: a text "code" is a verification code (request bodies);
    // pass false for replies, whose "code" is a status. A number is always a status.
    static nlohmann::json redacted(const nlohmann::json& value, bool codeIsSecret = true);
    // True for the keys whose values are secrets; letter case, "_" and "-"
    // do not matter.
    static bool isSecretKey(const std::string& key);
    // The redacted value as compact JSON text, written only up to `maxLength`
    // bytes (`truncated` tells whether it stopped there).
    static std::string redactedText(const nlohmann::json& value, bool codeIsSecret, std::size_t maxLength,
                                    bool* truncated = nullptr);
};

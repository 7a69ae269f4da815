#pragma once

#include <nlohmann/json_fwd.hpp>

// Account secrets never reach a log line or an event record: the values of
// secret keys are replaced, at any depth, by "***".
class LogRedaction {
public:
    // `codeIsSecret`: a text "code" is a verification code (request bodies);
    // pass false for replies, whose "code" is a status. A number is always a status.
    static nlohmann::json redacted(const nlohmann::json& value, bool codeIsSecret = true);
    // True for the keys whose values are secrets.
    static bool isSecretKey(const std::string& key);
};

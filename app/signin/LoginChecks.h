#pragma once

// The checks and mappings every sign-in road shares.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

namespace login_checks {

// Whether `phone` is a valid number of the two-letter `region` (number type
// taken into account).
bool isValidPhone(const QString& phone, const QString& region);
// The whole text matches the login form's e-mail pattern.
bool isValidEmail(const QString& email);
// The signalling account of an e-mail address: each "@" written "\40".
QString emailAccount(const QString& email);
// The localisation key of a refused login from the completion's information
// table and the latest reachability (none before the first one is known).
QString failureKey(const nlohmann::json& info, std::optional<bool> reachable);

// The status of a verification-code reply: "success" (+ "receive_code" with
// a non-empty "info"), or the message of its "result"; nothing for a reply
// that is not an object.
std::optional<QString> authcodeStatus(const nlohmann::json& reply);

} // namespace login_checks

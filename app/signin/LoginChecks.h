#pragma once

// The checks and mappings every sign-in road shares.

#include "core/CheckType.h"
#include "data/CountryItem.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>
#include <vector>

namespace login_checks {

// Whether `phone` is a valid number of the two-letter `region` (number type
// taken into account), written as the region writes it at home: not with
// its country code in front.
bool isValidPhone(const QString& phone, const QString& region);
// Why `typed` is no phone number of the region (two-letter `country`,
// dialling code `regionCode`), in the user's language; nothing when it is.
// It is read in its one form (account_name::phoneNumber).
std::optional<QString> phoneRefusal(const QString& typed, const QString& country, const QString& regionCode);
// The whole text matches the login form's e-mail pattern.
bool isValidEmail(const QString& email);
// Why `typed`, trimmed, is no address the form takes, in the user's
// language: no address, or one the pattern takes only in lower case; with
// `asAccount` (a new account's name, a value to bind) also one too long or
// with characters the XMPP server cannot take as a name. Nothing when the
// form takes it.
std::optional<QString> emailRefusal(const QString& typed, bool asAccount);
// The signalling account of an e-mail address: in lower case (the service
// keeps one form of it, whatever the case typed), each "@" written "\40".
QString emailAccount(const QString& email);
// An account as its owner reads it: an e-mail account's "\40" is its "@".
QString readableAccount(const QString& account);
// The region the phone sign-in form takes `account` with as it is: digits
// only, a valid number of "CN", the form's default, else of the first of
// `regions` in their order that has it; nothing when none does.
std::optional<CountryItem> phoneAccountRegion(const QString& account,
                                              const std::optional<std::vector<CountryItem>>& regions);
// The localisation key of a refused login from the completion's information
// table and the latest reachability (none before the first one is known).
QString failureKey(const nlohmann::json& info, std::optional<bool> reachable);

// The status of a verification-code reply: "success" (+ "receive_code" with
// a non-empty "info"), or the message of its "result" (an e-mail address,
// `kind` email, is named as one when it is or is not registered).
std::optional<QString> authcodeStatus(const nlohmann::json& reply, CheckType kind = CheckType::phone);

} // namespace login_checks

#pragma once

// The input of the two pages that check an account by a verification code
// (registration and password recovery): the taps of back, Next and
// Get-code, and the texts of both code panels, with their defaults.

#include "signin/EmailCodePanel.h"
#include "signin/PhoneFormAdapter.h"

#include "runtime/Subjects.h"

#include <optional>

struct CodeFormInput {
    rx::PublishSubject<rx::Unit> backTap;
    rx::PublishSubject<rx::Unit> nextTap;
    rx::PublishSubject<rx::Unit> getCodeTap;
    rx::Relay<std::optional<QString>> phone{std::nullopt};
    rx::Relay<std::optional<QString>> phoneCode{std::nullopt};
    rx::Relay<std::optional<QString>> country{QStringLiteral("CN")};
    rx::Relay<std::optional<QString>> region{QStringLiteral("86")};
    rx::Relay<std::optional<QString>> email{std::nullopt};
    rx::Relay<std::optional<QString>> emailCode{std::nullopt};

    // The panels' views of these relays and of the form's code status;
    // they share their streams.
    PhoneRelays phoneRelays(const rx::Relay<std::optional<QString>>& authcodeStatus) const
    {
        PhoneRelays r;
        r.getCodeTap = getCodeTap;
        r.phone = phone;
        r.phoneCode = phoneCode;
        r.country = country;
        r.region = region;
        r.authcodeStatus = authcodeStatus;
        return r;
    }
    EmailRelays emailRelays(const rx::Relay<std::optional<QString>>& authcodeStatus) const
    {
        EmailRelays r;
        r.getCodeTap = getCodeTap;
        r.email = email;
        r.emailCode = emailCode;
        r.authcodeStatus = authcodeStatus;
        return r;
    }
};

#pragma once

// The account being entered on the sign-in, registration and
// password-recovery pages. Memory only: it is never written to disk.

#include "core/CheckType.h"

#include <QString>

#include <optional>

struct AccountItem {
    CheckType type = CheckType::phone;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> country;
    std::optional<QString> countryCode;
    QString pwd;
    bool savePwd = false;

    bool operator==(const AccountItem&) const = default;
};

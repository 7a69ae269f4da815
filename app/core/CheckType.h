#pragma once

#include <optional>

// Kind of account text being entered: a phone number or an e-mail address.
enum class CheckType : int {
    phone = 0,
    email = 1,
};
std::optional<CheckType> checkTypeFromRaw(int raw);

#pragma once

// Whether a typed text is the signed-in user's account password, asked
// before a phone number or an e-mail address is bound, changed or removed.

#include <QString>

#include <functional>

class UserItem;

class PasswordVerifier {
public:
    virtual ~PasswordVerifier() = default;

    // Answers once, on the GUI thread (possibly before returning).
    virtual void verify(const UserItem& user, const QString& typed, std::function<void(bool correct)> answer) = 0;
};

// Compares with the password the session holds for the user: exact (no
// trimming, letter case counts), in time independent of where the texts
// differ. A user without a password never matches.
class CachedPasswordVerifier final : public PasswordVerifier {
public:
    void verify(const UserItem& user, const QString& typed, std::function<void(bool correct)> answer) override;

    static bool matches(const UserItem& user, const QString& typed);
};

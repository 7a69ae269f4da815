#pragma once

// The login form as three kinds of login, each with its own fields: e-mail
// and password, phone and verification code, phone and password. An absent
// text differs from an empty one; both fail the login checks.

#include <QString>

#include <optional>

enum class PhoneType { pwd, code };

struct AccountType {
    enum class Kind { email, phoneCode, phonePwd };

    Kind kind = Kind::phonePwd;
    // email
    std::optional<QString> email;
    // email and phonePwd
    std::optional<QString> pwd;
    bool savePwd = false;
    // phoneCode and phonePwd
    QString region;
    QString regionCode;
    std::optional<QString> phone;
    // phoneCode
    std::optional<QString> code;

    static AccountType makeEmail(std::optional<QString> email, std::optional<QString> pwd, bool savePwd);
    static AccountType makePhoneCode(QString region, QString regionCode, std::optional<QString> phone,
                                     std::optional<QString> code);
    static AccountType makePhonePwd(QString region, QString regionCode, std::optional<QString> phone,
                                    std::optional<QString> pwd, bool savePwd);

    bool isEmail() const { return kind == Kind::email; }
    bool isPhone() const { return kind != Kind::email; }

    // Each changes only the named parts; a kind without them is unchanged.
    void setRegion(const QString& region, const QString& regionCode);
    void setPhone(const std::optional<QString>& phone);
    void setPassword(const std::optional<QString>& pwd);
    void setSavePwd(bool savePwd);

    bool operator==(const AccountType&) const = default;
};

#pragma once

// What the password check before a binding change is for. The unbind cases
// carry the bound value to remove.

#include <QString>

struct ValiPwdFor {
    enum class Kind { unbindPhone, unbindEmail, changePhone, changeEmail, newPhone, newEmail };

    Kind kind = Kind::newPhone;
    QString value;

    static ValiPwdFor unbindPhone(const QString& phone) { return {Kind::unbindPhone, phone}; }
    static ValiPwdFor unbindEmail(const QString& email) { return {Kind::unbindEmail, email}; }
    static ValiPwdFor changePhone() { return {Kind::changePhone, {}}; }
    static ValiPwdFor changeEmail() { return {Kind::changeEmail, {}}; }
    static ValiPwdFor newPhone() { return {Kind::newPhone, {}}; }
    static ValiPwdFor newEmail() { return {Kind::newEmail, {}}; }

    bool operator==(const ValiPwdFor& other) const = default;

    bool isUnbind() const { return kind == Kind::unbindPhone || kind == Kind::unbindEmail; }
    bool isEmail() const { return kind == Kind::unbindEmail || kind == Kind::changeEmail || kind == Kind::newEmail; }
    // The page's title key.
    const char* titleKey() const
    {
        switch (kind) {
        case Kind::unbindPhone:
            return "unbind_phone_title";
        case Kind::unbindEmail:
            return "unbind_email_title";
        case Kind::changePhone:
        case Kind::newPhone:
            return "bindPhone_title";
        case Kind::changeEmail:
        case Kind::newEmail:
            return "bindEmail_title";
        }
        return "";
    }
    // A first binding opens the window on the check: there is nothing to go back to.
    bool showsBack() const { return kind != Kind::newPhone && kind != Kind::newEmail; }
};

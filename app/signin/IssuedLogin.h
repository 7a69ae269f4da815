#pragma once

// The last step of the WeChat, own-application and Apple roads: signing in
// with an account number and the password the service issued (DES hex) or
// a scan token. Nothing secret is logged. The result comes back on the GUI
// thread while `context` lives; a failure shows the "login_failure" alert.

#include "signin/SigninServices.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace issued_login {

// `onSuccess` gets the password that was sent (deciphered, or the token).
// A password that does not decipher shows "login_failure" / "req_error"
// and nothing is sent; `onFailure` runs after any failure.
void login(const SigninServicesPtr& services, QObject* context, const QString& number,
           const std::optional<QString>& issuedPassword, const std::optional<QString>& token,
           std::function<void(const QString& sentPassword)> onSuccess, std::function<void()> onFailure = {});

// The tips alert of a refused sign-in: title "login_failure", the message key.
void showFailure(const SigninServices& services, const std::optional<QString>& titleKey, const QString& messageKey);

} // namespace issued_login

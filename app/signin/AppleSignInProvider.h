#pragma once

// Sign in with Apple as the landing page's model sees it: one authorisation
// request for full name and e-mail, answered with the identity token or a
// failure text. The platform has no such service: UnavailableAppleSignIn
// answers with a failure (the button is hidden anyway).

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class AppleSignInProvider {
public:
    using Completion = std::function<void(const std::optional<QByteArray>& identityToken, const QString& error)>;
    virtual ~AppleSignInProvider();
    virtual void start(Completion completion) = 0;
};

class UnavailableAppleSignIn final : public AppleSignInProvider {
public:
    void start(Completion completion) override;
};

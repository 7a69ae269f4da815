#pragma once

// The pages of registration and password recovery, which the login sheets
// open through LoginCoordinate. Each operation makes one page with its view
// model on `coordinate`; the coordinator presents it.

#include <QString>

#include <memory>
#include <optional>

class LoginCoordinate;
class QWidget;

class AccountPages {
public:
    virtual ~AccountPages();

    // Registration on the public service: phone or e-mail with a code.
    virtual QWidget* registerPage(const std::shared_ptr<LoginCoordinate>& coordinate) = 0;
    // Registration on a private deployment: account, password and name.
    virtual QWidget* privateRegistPage(const std::shared_ptr<LoginCoordinate>& coordinate) = 0;
    // Name, password and avatar of a checked account.
    virtual QWidget* personInfoPage(const std::shared_ptr<LoginCoordinate>& coordinate, const QString& account,
                                    const std::optional<QString>& region, const QString& token) = 0;
    virtual QWidget* registSuccessPage(const std::shared_ptr<LoginCoordinate>& coordinate,
                                       bool privateDeployment) = 0;
    // The forgotten-password page, on its phone way.
    virtual QWidget* forgetPwdPage(const std::shared_ptr<LoginCoordinate>& coordinate) = 0;
    // Clicks a presented forgotten-password page's switch to its e-mail way.
    virtual void switchToEmail(QWidget* forgetPwdPage) = 0;
    virtual QWidget* newPwdPage(const std::shared_ptr<LoginCoordinate>& coordinate, const QString& account,
                                const QString& token) = 0;
    virtual QWidget* resetSuccessPage(const std::shared_ptr<LoginCoordinate>& coordinate) = 0;
};

#pragma once

// Navigation of the login sheets: the login form, password recovery and
// registration, each presented over the landing page, and the hand-over to
// the home flow after a form sign-in. The sheet pages' models hold it.

#include "signin/LoginBaseCoordinate.h"

#include <memory>
#include <optional>

class QMainWindow;

class LoginCoordinate : public LoginBaseCoordinate, public std::enable_shared_from_this<LoginCoordinate> {
public:
    static std::shared_ptr<LoginCoordinate> make(QWidget* rootController, SigninServicesPtr services,
                                                 QWidget* viewController = nullptr);

    // A new login form over the landing page.
    virtual void toLoginPage();
    // The forgotten-password page (switched to its e-mail way when asked), or
    // on a private deployment the new-password page.
    virtual void toForgetPwdPage(bool isEmail);
    virtual void toNewPwdPage(const QString& account, const QString& token);
    virtual void toResetSuccessPage();
    // The registration page of a public or a private deployment.
    virtual void toRegisterPage();
    virtual void toPersonInfoPage(const QString& account, const std::optional<QString>& region, const QString& token);
    virtual void toRegistSuccessPage();
    // Replaces the login window's content by the home flow.
    void toHomePage();

protected:
    using LoginBaseCoordinate::LoginBaseCoordinate;
};

// Shared steps of both sign-in coordinators.
namespace signin_nav {
// A new sheet coordinator on `root` with a new login form, presented.
void openLoginForm(QWidget* root, const SigninServicesPtr& services);
// The registration page for the deployment kind, with `coordinate`, presented.
void openRegisterPage(const std::shared_ptr<LoginCoordinate>& coordinate);
// The main window of the login window, from the landing page.
QMainWindow* mainWindowOf(QWidget* landingPage);
// Makes the tab bar the main window's content (the old content is deleted
// later) and starts the home flow without a second login.
void handOverToHome(const SigninServices& services, QMainWindow* mainWindow);
} // namespace signin_nav

#pragma once

// Navigation of the login window: the landing page as the main window's
// content, the settings and About window, the sheets over the landing page,
// and the hand-over to the home flow. The landing page's model holds it; it
// holds the landing page weakly, so the whole login window goes away when
// the main window's content is replaced.

#include "signin/LoginSetWindowController.h"
#include "signin/SigninServices.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class LoginHomeController;
class ZuvanorAPIProtocol;

class LoginHomeCoordinate : public std::enable_shared_from_this<LoginHomeCoordinate> {
public:
    // The entry point of the launch code: LoginHomeCoordinate::make(services)->start(mainWindow).
    static std::shared_ptr<LoginHomeCoordinate> make(SigninServicesPtr services);
    virtual ~LoginHomeCoordinate();

    QPointer<LoginHomeController> rootViewController;
    QPointer<LoginSetWindowController> setWindowController;

    const std::shared_ptr<ZuvanorAPIProtocol>& dataProvider() const { return services_->provider; }
    const SigninServicesPtr& services() const { return services_; }
    QMainWindow* mainWindow() const { return mainWindow_; }

    // The landing page becomes the main window's content; the push socket is
    // disconnected and the session is marked logged out.
    virtual void start(QMainWindow* mainWindow);
    virtual void toSetupPage(LoginHomeController* sender);
    virtual void toAboutPage(LoginHomeController* sender);
    virtual void toLoginPage();
    virtual void toRegisterPage();
    // Opens the WeChat QR page application-modally; nothing without a web view
    // (SigninServices::qrWebHost).
    virtual void toWxLoginPage(std::function<void(const QString&)> callback,
                               std::function<void(const QString&, const QString&)> scanCallback);
    // The phone binding of a WeChat user without an account; an open
    // settings window stays open.
    virtual void toWxBindPhonePage(const QString& openId, const QString& token, const QString& nickname,
                                   const QString& header);
    virtual void toHomePage();

protected:
    explicit LoginHomeCoordinate(SigninServicesPtr services);

    // Asks an open settings or About window to close; the field keeps it.
    void closeSetWindow();

private:
    LoginSetWindowController* openSetWindow(SetWindowType type, QWidget* page, LoginHomeController* sender);

    SigninServicesPtr services_;
    QPointer<QMainWindow> mainWindow_;
    // The settings windows this coordinator made; the last one is setWindowController.
    std::vector<std::unique_ptr<LoginSetWindowController>> setWindows_;
};

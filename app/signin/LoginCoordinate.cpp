#include "signin/LoginCoordinate.h"

#include "signin/LoginController.h"
#include "signin/LoginViewModel.h"
#include "signin/SigninStubs.h"

#include "core/Settings.h"
#include "kit/PresentationAnimators.h"

#include <QMainWindow>
#include <QPushButton>

std::shared_ptr<LoginCoordinate> LoginCoordinate::make(QWidget* root, SigninServicesPtr services, QWidget* vc)
{
    return std::shared_ptr<LoginCoordinate>(new LoginCoordinate(root, std::move(services), vc));
}

void LoginCoordinate::toLoginPage()
{
    signin_nav::openLoginForm(rootController, services());
}

void LoginCoordinate::toForgetPwdPage(bool isEmail)
{
    if (Settings::isPrivateServer()) {
        // A private deployment has no verification step.
        toNewPwdPage(QString(), QString());
        return;
    }
    auto* page = new signin_stub::ForgetPwdController(shared_from_this());
    page->valiType = CheckType::phone;
    if (presentSheet(page) && isEmail)
        page->btnOtherTitle->click();
}

void LoginCoordinate::toNewPwdPage(const QString& account, const QString& token)
{
    auto* page = new signin_stub::NewPwdController(shared_from_this());
    page->account = account;
    page->token = token;
    presentSheet(page);
}

void LoginCoordinate::toResetSuccessPage()
{
    presentSheet(new signin_stub::ResetSuccessController(shared_from_this()));
}

void LoginCoordinate::toRegisterPage()
{
    signin_nav::openRegisterPage(shared_from_this());
}

void LoginCoordinate::toPersonInfoPage(const QString& account, const std::optional<QString>& region,
                                       const QString& token)
{
    auto* page = new signin_stub::PersonInfoSetController(shared_from_this());
    page->account = account;
    page->region = region;
    page->token = token;
    presentSheet(page);
}

void LoginCoordinate::toRegistSuccessPage()
{
    presentSheet(new signin_stub::RegistSuccessController(shared_from_this(), Settings::isPrivateServer()));
}

void LoginCoordinate::toHomePage()
{
    const auto keep = shared_from_this();
    signin_nav::handOverToHome(*services(), signin_nav::mainWindowOf(rootController));
}

namespace signin_nav {

void openLoginForm(QWidget* root, const SigninServicesPtr& services)
{
    auto* page = new LoginController();
    auto coordinate = LoginCoordinate::make(root, services, page);
    page->setViewModel(std::make_unique<LoginViewModel>(coordinate));
    coordinate->presentSheet(page);
}

void openRegisterPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    if (Settings::isPrivateServer()) {
        auto* page = new signin_stub::PrivateRegistController(coordinate);
        page->account = QString();
        page->token = QString();
        page->region = QString();
        page->avatarStr = std::nullopt;
        coordinate->presentSheet(page);
        return;
    }
    coordinate->presentSheet(new signin_stub::RegisterController(coordinate));
}

QMainWindow* mainWindowOf(QWidget* landingPage)
{
    return landingPage ? qobject_cast<QMainWindow*>(landingPage->window()) : nullptr;
}

void handOverToHome(const SigninServices& services, QMainWindow* mainWindow)
{
    if (!mainWindow)
        return;
    QWidget* tabbar = services.tabbarController ? services.tabbarController() : nullptr;
    // The landing page, its sheets, models and coordinators go with the old
    // content; later, since one of them is running this hand-over.
    if (QWidget* old = mainWindow->takeCentralWidget()) {
        old->hide();
        old->deleteLater();
    }
    if (tabbar)
        mainWindow->setCentralWidget(tabbar);
    if (services.startHome)
        services.startHome(tabbar, false);
}

} // namespace signin_nav

/*
 * Walks the user through the sign-in sheets: pages come from the accountPages factory, are
 * presented over the landing page, and in the end the main window's content is swapped for the
 * home flow. Account pages receive shared_from_this(), so the object has to be owned by a
 * shared_ptr before a step runs, which make() takes care of. The free functions in signin_nav
 * carry the steps that LoginHomeCoordinate needs as well, and the methods here forward to them.
 */
#include "signin/LoginCoordinate.h"

#include "signin/LoginController.h"
#include "signin/LoginViewModel.h"
#include "signin/AccountPages.h"

#include "core/Settings.h"
#include "kit/PresentationAnimators.h"

#include <QMainWindow>

AccountPages::~AccountPages() = default;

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
    // This test comes before the null checks because toNewPwdPage makes them itself.
    if (Settings::isPrivateServer()) {
        // A private deployment has no verification step.
        toNewPwdPage(QString(), QString());
        return;
    }
    if (!rootController || !services()->accountPages)
        return;
    AccountPages& pages = *services()->accountPages;
    QWidget* page = pages.forgetPwdPage(shared_from_this());
    // presentSheet runs for both values of isEmail; the switch needs a page that was actually
    // presented, so it waits for a true result.
    if (presentSheet(page) && isEmail)
        pages.switchToEmail(page);
}

void LoginCoordinate::toNewPwdPage(const QString& account, const QString& token)
{
    if (rootController && services()->accountPages)
        presentSheet(services()->accountPages->newPwdPage(shared_from_this(), account, token));
}

void LoginCoordinate::toResetSuccessPage()
{
    if (rootController && services()->accountPages)
        presentSheet(services()->accountPages->resetSuccessPage(shared_from_this()));
}

void LoginCoordinate::toRegisterPage()
{
    signin_nav::openRegisterPage(shared_from_this());
}

void LoginCoordinate::toPersonInfoPage(const QString& account, const std::optional<QString>& region,
                                       const QString& token)
{
    if (rootController && services()->accountPages)
        presentSheet(services()->accountPages->personInfoPage(shared_from_this(), account, region, token));
}

void LoginCoordinate::toRegistSuccessPage()
{
    if (rootController && services()->accountPages)
        presentSheet(services()->accountPages->registSuccessPage(shared_from_this(), Settings::isPrivateServer()));
}

void LoginCoordinate::toHomePage()
{
    // Holds this object until the hand-over returns, whatever the hand-over releases on the way.
    const auto keep = shared_from_this();
    signin_nav::handOverToHome(*services(), signin_nav::mainWindowOf(rootController));
}

namespace signin_nav {

void openLoginForm(QWidget* root, const SigninServicesPtr& services)
{
    // The page exists first because the coordinate takes it as its view controller; the model then
    // gets the coordinate, and the sheet is presented with its model already bound.
    auto* page = new LoginController();
    auto coordinate = LoginCoordinate::make(root, services, page);
    page->setViewModel(std::make_unique<LoginViewModel>(coordinate));
    coordinate->presentSheet(page);
}

void openRegisterPage(const std::shared_ptr<LoginCoordinate>& coordinate)
{
    const auto& pages = coordinate->services()->accountPages;
    // Leaving before a page is built avoids creating a sheet that has nothing to be presented
    // over.
    if (!coordinate->rootController || !pages)
        return;
    coordinate->presentSheet(Settings::isPrivateServer() ? pages->privateRegistPage(coordinate)
                                                         : pages->registerPage(coordinate));
}

QMainWindow* mainWindowOf(QWidget* landingPage)
{
    // window() gives the top-level ancestor, so the result is null when the page sits in a window
    // that is not a QMainWindow, as well as for a null page.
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
        // takeCentralWidget passes ownership to the caller, so the old content has to be deleted
        // here; hiding keeps it off the screen until the event loop gets to the deletion.
        old->hide();
        old->deleteLater();
    }
    if (tabbar)
        mainWindow->setCentralWidget(tabbar);
    if (services.startHome)
        services.startHome(tabbar, false);
}

} // namespace signin_nav

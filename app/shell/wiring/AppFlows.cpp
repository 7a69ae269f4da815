/*
 * Puts the sign-in page or the home tab bar into the main window and holds the coordinator behind
 * each. Sign-in is given two callbacks, one making a tab bar and one starting home on it, so a
 * login can reach home through the same private steps that startHomeFlow runs directly. Replaced
 * coordinators go into a release bin, because the call that replaces one can come from inside it.
 */
#include "shell/wiring/AppFlows.h"

#include "home/HomeCoordinate.h"
#include "home/HomeViewController.h"
#include "home/TabbarController.h"
#include "signin/LoginHomeController.h"
#include "signin/LoginHomeCoordinate.h"

#include <QMainWindow>

AppFlows::AppFlows(std::function<SigninServices()> signin, std::function<HomeServices()> home)
    : signin_(std::move(signin)), home_(std::move(home))
{
}

AppFlows::~AppFlows() = default;

HomeServicesPtr AppFlows::homeServices(const std::shared_ptr<ZuvanorAPIProtocol>& provider) const
{
    // home_ runs on each call, so the tab bar and the coordinator get separate service objects
    // that share one provider.
    auto s = std::make_shared<HomeServices>(home_());
    s->provider = provider;
    return s;
}

TabbarController* AppFlows::makeTabbar(const std::shared_ptr<ZuvanorAPIProtocol>& provider)
{
    auto* tabbar = new TabbarController(homeServices(provider));
    tabbar->setObjectName(QStringLiteral("TabbarController"));
    tabbar_ = tabbar;
    return tabbar;
}

void AppFlows::startHome(QWidget* tabbar, bool autoLogin, const std::shared_ptr<ZuvanorAPIProtocol>& provider)
{
    // A null or foreign widget leaves the current coordinators untouched.
    auto* bar = qobject_cast<TabbarController*>(tabbar);
    if (!bar)
        return;
    replaced_.releaseLater(std::move(homeCoordinate_));
    homeCoordinate_ = HomeCoordinate::make(homeServices(provider));
    homeCoordinate_->start(bar, autoLogin);
    // Comes last, because after a sign-in this runs inside a callback that login_ was given.
    replaced_.releaseLater(std::move(login_));
}

void AppFlows::startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider)
{
    if (!mainWindow)
        return;
    auto s = std::make_shared<SigninServices>(signin_());
    s->provider = provider;
    // Both callbacks hold this object by raw pointer, so it must outlive the sign-in services.
    s->tabbarController = [this, provider]() -> QWidget* { return makeTabbar(provider); };
    s->startHome = [this, provider](QWidget* tabbar, bool autoLogin) { startHome(tabbar, autoLogin, provider); };
    replaced_.releaseLater(std::move(login_));
    login_ = LoginHomeCoordinate::make(s);
    login_->start(mainWindow);
    loginPage_ = login_->rootViewController.data();
}

void AppFlows::startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider,
                             bool autoLogin)
{
    if (!mainWindow)
        return;
    TabbarController* tabbar = makeTabbar(provider);
    // takeCentralWidget hands over ownership, so the old page must be deleted here; deleteLater
    // leaves that to the event loop.
    if (QWidget* old = mainWindow->takeCentralWidget()) {
        old->hide();
        old->deleteLater();
    }
    mainWindow->setCentralWidget(tabbar);
    startHome(tabbar, autoLogin, provider);
}

// A page taken out of the window has no parent, so it counts as not shown even before its
// deletion; a deleted one has cleared the QPointer.
bool AppFlows::isLoginLandingShown() const { return loginPage_ && loginPage_->parentWidget(); }

bool AppFlows::isHomeFlowShown() const { return tabbar_ && tabbar_->parentWidget(); }

void AppFlows::clearHomeFlow() { replaced_.releaseLater(std::move(homeCoordinate_)); }

TabbarController* AppFlows::tabbar() const { return qobject_cast<TabbarController*>(tabbar_.data()); }

HomeShareController* AppFlows::homeShare() const
{
    if (!homeCoordinate_ || !homeCoordinate_->viewController)
        return nullptr;
    return homeCoordinate_->viewController->shareController();
}

HomeAnnotation* AppFlows::homeAnnotation() const
{
    if (!homeCoordinate_ || !homeCoordinate_->viewController)
        return nullptr;
    return homeCoordinate_->viewController->annotation();
}

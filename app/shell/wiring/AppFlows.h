#pragma once

// The main window's two flows: the sign-in flow (LoginHomeCoordinate) and
// the home flow (the tab bar with HomeCoordinate), each given the services
// the composition root made. Main thread.

#include "base/FlowFactory.h"
#include "home/HomeServices.h"
#include "runtime/MainThread.h"
#include "signin/SigninServices.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class HomeAnnotation;
class HomeCoordinate;
class HomeShareController;
class LoginHomeCoordinate;
class TabbarController;

class AppFlows final : public FlowFactory {
public:
    // Make the services without the REST provider, which each start hands
    // in; called at each start, after the launch's library set-up.
    AppFlows(std::function<SigninServices()> signin, std::function<HomeServices()> home);
    ~AppFlows() override;

    void startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider) override;
    void startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider,
                       bool autoLogin) override;
    bool isLoginLandingShown() const override;
    bool isHomeFlowShown() const override;
    void clearHomeFlow() override;

    TabbarController* tabbar() const;
    // The share of the home page shown; null without one.
    HomeShareController* homeShare() const;
    HomeAnnotation* homeAnnotation() const;

private:
    HomeServicesPtr homeServices(const std::shared_ptr<ZuvanorAPIProtocol>& provider) const;
    TabbarController* makeTabbar(const std::shared_ptr<ZuvanorAPIProtocol>& provider);
    void startHome(QWidget* tabbar, bool autoLogin, const std::shared_ptr<ZuvanorAPIProtocol>& provider);

    std::function<SigninServices()> signin_;
    std::function<HomeServices()> home_;
    std::shared_ptr<LoginHomeCoordinate> login_;
    std::shared_ptr<HomeCoordinate> homeCoordinate_;
    QPointer<QWidget> loginPage_;
    QPointer<QWidget> tabbar_;
    // Replaced coordinators, kept until the call that replaced them has
    // returned; destroyed first, before the current ones.
    rt::ReleaseBin replaced_;
};

#pragma once

// What the sign-in screens use of the rest of the application. The launch
// code fills one of these and hands it to LoginHomeCoordinate; tests fill it
// with fakes. Every field is read on the GUI thread.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AccountPages;
class AlertPresenter;
class AppleSignInProvider;
class AppDataCache;
class DBProvider;
class QrWebHost;
class QUrl;
class QWidget;
class RtcClientPort;
class ZuvanorAPIProtocol;

struct SigninServices {
    // The REST provider handed to every page model.
    std::shared_ptr<ZuvanorAPIProtocol> provider;
    // The real-time facade (RTCClient::shared() in the application).
    std::shared_ptr<RtcClientPort> rtc;
    // The one alert window (AlertWC::shared() in the application).
    AlertPresenter* alerts = nullptr;
    DBProvider* db = nullptr;
    AppDataCache* cache = nullptr;

    // The home flow's tab bar controller; the hand-over makes it the main
    // window's content.
    std::function<QWidget*()> tabbarController;
    // Starts the home flow on the tab bar: a new HomeCoordinate("Home",
    // provider) and its start(tabbar, shouldAutoLogin).
    std::function<void(QWidget* tabbar, bool shouldAutoLogin)> startHome;
    // Application::setupSDK(): hands the saved host and port to the real-time client.
    std::function<void()> setupSDK;
    // Disconnects the push socket and forgets its address.
    std::function<void()> disconnectPushSocket;
    // The latest network reachability, nothing before the first one is known.
    std::function<std::optional<bool>()> reachability;
    // Sign in with Apple (UnavailableAppleSignIn here).
    std::shared_ptr<AppleSignInProvider> apple;
    // The web view of the WeChat QR page; without one the QR page cannot open.
    std::function<std::unique_ptr<QrWebHost>()> qrWebHost;
    // The registration and password-recovery pages (bound by the application).
    std::shared_ptr<AccountPages> accountPages;
    // Opens a web page in the desktop's browser (http and https only).
    std::function<void(const QUrl&)> openUrl;

    // The application's services: the shared facade, alert window, database,
    // session cache, push socket, reachability and browser. The REST
    // provider, the tab bar, the home start and the account pages are the
    // caller's.
    static SigninServices applicationDefaults();
};

using SigninServicesPtr = std::shared_ptr<const SigninServices>;

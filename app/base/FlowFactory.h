#pragma once

// Creates the two flows of the main window. The sign-in and home subsystems
// implement it; the shell binds it. The main window's central widget is the
// flow's content.

#include <memory>

class QMainWindow;
class ZuvanorAPIProtocol;

class FlowFactory {
public:
    virtual ~FlowFactory();

    // Puts the sign-in landing page into the window, closes the push socket
    // and clears the session's logged-in flag.
    virtual void startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider) = 0;
    // Puts the tab bar with the home page into the window; `autoLogin` makes
    // the home page log in with the cached user.
    virtual void startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider,
                               bool autoLogin) = 0;
    virtual bool isLoginLandingShown() const = 0;
    virtual bool isHomeFlowShown() const = 0;
    // Takes every page out of the tab bar.
    virtual void clearHomeFlow() = 0;
};

#pragma once

// The application state and the top-level navigations as screens see them.
// The shell's Application is the one implementation; screens never include
// the shell.

#include <QSize>
#include <QString>

#include <memory>

class QWidget;
class ZuvanorAPIProtocol;

class AppContext {
public:
    virtual ~AppContext();

    // The running application's context; null before it starts (and in
    // tests that install none).
    static AppContext* current();
    static void setCurrent(AppContext* context);

    // The meeting window is shown instead of the main window.
    virtual bool isConWinVCShow() const = 0;
    // A share was moved into a meeting that accepts several projections.
    virtual bool isMultiShare() const = 0;
    virtual void setMultiShare(bool value) = 0;
    // The user's own account-resignation request is outstanding.
    virtual bool isSelfDeactive() const = 0;
    virtual void setSelfDeactive(bool value) = 0;

    // Content size of the main window at launch; other flows size by it.
    virtual QSize screenSize() const = 0;
    virtual QWidget* mainWindow() const = 0;
    // The REST provider handed to every coordinator.
    virtual std::shared_ptr<ZuvanorAPIProtocol> provider() const = 0;

    // The reaction to a log-off: the sign-out notices and the sign-in flow,
    // unless the user's own resignation is outstanding.
    virtual void didLogOff() = 0;
    // Shows the sign-in flow and forgets the signed-in user.
    virtual void toLoginPage() = 0;
    // Shows the home flow.
    virtual void toHomePage() = 0;
    // Logs in again with the given account and password.
    virtual void relogin(const QString& account, const QString& password) = 0;
    // Logs in again 0.5 s from now, unless sleep, the login page or another
    // log-out comes first; a later call replaces an earlier one.
    virtual void scheduleRelogin(const QString& account, const QString& password) = 0;
    // Sets the real-time client up again with the saved server address.
    virtual void setupSDK() = 0;
};

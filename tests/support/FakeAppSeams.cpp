/*
 * Implements the fakes as thin recorders: a call adds its line to the log, and where later queries
 * depend on it, also updates a public field. Flow starts put a labelled placeholder in the main
 * window, and the call screens keep the last page or fields they were given. Permission checks
 * answer from fields the test sets. Callbacks handed in, such as an alert's answers, projection
 * messages or display sleep and wake, are stored until the test invokes them.
 */
#include "support/FakeAppSeams.h"

#include <QLabel>
#include <QMainWindow>

namespace testsupport {

void FakeFlowFactory::startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>&)
{
    log->add(QStringLiteral("flows.login"));
    // Set even without a main window, so the queries work in tests that pass null. With a window,
    // setCentralWidget takes ownership of the label and disposes of the previous central widget.
    shown = Shown::login;
    if (mainWindow)
        mainWindow->setCentralWidget(new QLabel(QStringLiteral("login")));
}

void FakeFlowFactory::startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>&,
                                    bool autoLogin)
{
    log->add(QStringLiteral("flows.home autoLogin=%1").arg(autoLogin));
    shown = Shown::home;
    if (mainWindow)
        mainWindow->setCentralWidget(new QLabel(QStringLiteral("home")));
}

// Leaves shown as it was, so isHomeFlowShown does not change by this call.
void FakeFlowFactory::clearHomeFlow() { log->add(QStringLiteral("flows.clearHome")); }

FakeIncomingAlert::FakeIncomingAlert(std::shared_ptr<CallLog> log, bool withWindow) : log_(std::move(log))
{
    // Without a window, window() returns null and close() only logs.
    if (withWindow) {
        window_ = new QWidget;
        window_->resize(280, 160);
    }
}

// The QPointer turns null if the widget was destroyed elsewhere, and deleting null does nothing,
// so the widget is not deleted twice.
FakeIncomingAlert::~FakeIncomingAlert() { delete window_.data(); }

void FakeIncomingAlert::showInvitation(std::function<void()> onAccept, std::function<void()> onRefuse)
{
    // Kept for the test, which plays the user by calling one of them; a later call replaces both.
    accept = std::move(onAccept);
    refuse = std::move(onRefuse);
    log_->add(QStringLiteral("ui.alert.show"));
}

void FakeIncomingAlert::close()
{
    log_->add(QStringLiteral("ui.alert.close"));
    if (window_)
        window_->close();
}

FakeCallUi::FakeCallUi(std::shared_ptr<CallLog> log) : log(std::move(log)) { window_ = new QWidget; }

FakeCallUi::~FakeCallUi() { delete window_.data(); }

std::unique_ptr<IncomingAlert> FakeCallUi::makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                             const std::shared_ptr<XmppInviteRoomItem>&)
{
    // The caller alone decides the kind: non-null means a call, null an invitation. The second
    // argument is not looked at.
    log->add(caller ? QStringLiteral("ui.alert.make call") : QStringLiteral("ui.alert.make invitation"));
    auto alert = std::make_unique<FakeIncomingAlert>(log, alertsHaveWindows);
    // Ownership goes to whoever asked for the alert. lastAlert only borrows it and may be used
    // only while that owner keeps it.
    lastAlert = alert.get();
    return alert;
}

void FakeCallUi::closeConferenceWindow()
{
    log->add(QStringLiteral("ui.closeConferenceWindow"));
    // Hidden rather than destroyed, so conferenceWindow() still returns the same widget; content
    // is left alone.
    if (window_)
        window_->hide();
}

void FakeCallUi::openCallPage(const CallPage& page)
{
    lastCallPage = page;
    // From here on conferenceContent() reports a call, as it would after the test set the field
    // itself.
    content = ConferenceContent::call;
    log->add(QStringLiteral("ui.openCallPage"));
}

void FakeCallUi::hideDesktopToolWindow() { log->add(QStringLiteral("ui.hideDesktopToolWindow")); }

void FakeCallUi::openConferencePage(const JoinFields& fields)
{
    lastJoinFields = fields;
    content = ConferenceContent::meeting;
    log->add(QStringLiteral("ui.openConferencePage"));
}

void FakeCallUi::clean(bool closeChat) { log->add(QStringLiteral("ui.clean %1").arg(closeChat)); }

void FakeCallUi::roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin)
{
    // Three booleans as adjacent digits: a rejoin with the other two false is logged as
    // "ui.roomCall 100".
    log->add(QStringLiteral("ui.roomCall %1%2%3").arg(isRejoin).arg(isScreenOnly).arg(isWirelessScreenJoin));
}

void FakeCallUi::moveCallShareToHome() { log->add(QStringLiteral("ui.moveCallShareToHome")); }

void FakeCallUi::convertHighSpeedProjection() { log->add(QStringLiteral("ui.convertHighSpeedProjection")); }

void FakeCallUi::setHomeShareNumber(const QString& number) { log->add(QStringLiteral("ui.setHomeShareNumber ") + number); }

void FakeProjectionModule::init(std::function<void(const QString&)> handler)
{
    // The test sends a message to the code under test by calling onMessage; uninit leaves the
    // handler in place.
    onMessage = std::move(handler);
    log->add(QStringLiteral("projection.init"));
}

void FakeProjectionModule::uninit() { log->add(QStringLiteral("projection.uninit")); }

rx::Single<bool> FakePermissionService::mediaAccess(MediaType type)
{
    log->add(type == MediaType::video ? QStringLiteral("permissions.video") : QStringLiteral("permissions.audio"));
    // The field is read at the time of the call, so changing it later does not alter a Single
    // already returned. Any type but video is answered from microphone.
    return rx::Single<bool>::just(type == MediaType::video ? camera : microphone);
}

// Adds no log line, unlike the other permission calls.
rx::Single<bool> FakePermissionService::screenCaptureAccess() { return rx::Single<bool>::just(screenCapture); }

bool FakePermissionService::isAccessibilityTrusted(bool prompt)
{
    log->add(QStringLiteral("permissions.accessibility prompt=%1").arg(prompt));
    return accessibility;
}

void FakePermissionService::openSystemSettings(PrivacyPane pane)
{
    // The pane appears as its numeric enumerator value, so reordering the enumeration changes the
    // expected lines.
    log->add(QStringLiteral("permissions.open %1").arg(int(pane)));
}

void FakeDisplayPowerSource::observe(std::function<void()> didSleep, std::function<void()> didWake)
{
    // Holds a single pair: observing again replaces the former callbacks.
    didSleep_ = std::move(didSleep);
    didWake_ = std::move(didWake);
}

void FakeDisplayPowerSource::sleep() const
{
    // Does nothing until a callback has been registered.
    if (didSleep_)
        didSleep_();
}

void FakeDisplayPowerSource::wake() const
{
    if (didWake_)
        didWake_();
}

} // namespace testsupport

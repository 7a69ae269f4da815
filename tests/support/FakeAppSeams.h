/*
 * Most classes here combine a log given at construction with public fields that steer their
 * answers, so a test sets the fields, runs the code and then reads the log. Giving one log to
 * several fakes puts their lines in a single sequence, which shows the order of calls across them.
 * FakeCallUi passes its own log on to the alerts it makes. FakeDisplayPowerSource takes no log and
 * merely triggers the callbacks it was given. The fakes that create widgets need a running
 * QApplication.
 */
#pragma once

// Fakes of the application's seams (app/base) for tests of the shell and of
// screens: flows, call and meeting screens, projection, permissions and
// display power. Each records its calls into a shared CallLog under its own
// prefix ("flows.", "ui.", "projection.", "permissions.").

#include "base/CallUi.h"
#include "base/DisplayPowerSource.h"
#include "base/FlowFactory.h"
#include "base/PermissionService.h"
#include "base/ProjectionModule.h"
#include "support/CallLog.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// Remembers the flow started last in one value, so the login and home queries can never both be
// true.
class FakeFlowFactory final : public FlowFactory {
public:
    explicit FakeFlowFactory(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    const std::shared_ptr<CallLog> log;

    void startLoginFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider) override;
    void startHomeFlow(QMainWindow* mainWindow, const std::shared_ptr<ZuvanorAPIProtocol>& provider,
                       bool autoLogin) override;
    bool isLoginLandingShown() const override { return shown == Shown::login; }
    bool isHomeFlowShown() const override { return shown == Shown::home; }
    void clearHomeFlow() override;

    // none holds until the first flow starts; the test may also assign shown directly to begin in
    // a given state.
    enum class Shown { none, login, home };
    Shown shown = Shown::none;
};

// An alert that waits for the test instead of a user: showInvitation stores the two answers, and
// calling accept or refuse gives one. Neither call closes the alert by itself; that is up to the
// handler.
class FakeIncomingAlert final : public IncomingAlert {
public:
    FakeIncomingAlert(std::shared_ptr<CallLog> log, bool withWindow);
    ~FakeIncomingAlert() override;

    // Null when the alert was built without a window, or once the widget has been destroyed.
    QWidget* window() const override { return window_; }
    void showInvitation(std::function<void()> accept, std::function<void()> refuse) override;
    void close() override;

    // The user's answers, as the real alert gives them.
    std::function<void()> accept;
    // Both are empty until showInvitation runs, and calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> refuse;

private:
    std::shared_ptr<CallLog> log_;
    // Has no parent widget, so the destructor deletes it; the QPointer notices if something else
    // does so first.
    QPointer<QWidget> window_;
};

// Answers each query straight from a public field. content works both ways: the test can preset
// it, and opening a call or conference page overwrites it.
class FakeCallUi final : public CallUi {
public:
    explicit FakeCallUi(std::shared_ptr<CallLog> log);
    ~FakeCallUi() override;
    const std::shared_ptr<CallLog> log;

    // State the queries answer.
    ConferenceContent content = ConferenceContent::none;
    bool shareRunning = false;
    bool videoDevices = true;
    bool inputDevices = true;
    // Read when an alert is made, so a change affects later alerts only.
    bool alertsHaveWindows = true;
    // Empty means no current call. Opening a call page does not fill it; a test that needs a call
    // sets it.
    std::optional<CallState> call;
    HomeShare home;
    std::optional<ShareSource> homeSource;
    std::shared_ptr<ShareInputProtocol> shareDelegate;

    // What was asked of it.
    FakeIncomingAlert* lastAlert = nullptr;
    // Empty until the first page is opened, then a copy of the latest one, which outlives the
    // caller's argument.
    std::optional<CallPage> lastCallPage;
    std::optional<JoinFields> lastJoinFields;

    std::unique_ptr<IncomingAlert> makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                     const std::shared_ptr<XmppInviteRoomItem>& invitation) override;
    // Created in the constructor, so it is available before any page is opened.
    QWidget* conferenceWindow() const override { return window_; }
    ConferenceContent conferenceContent() const override { return content; }
    bool conferenceShareRunning() const override { return shareRunning; }
    void closeConferenceWindow() override;
    bool hasVideoDevices() const override { return videoDevices; }
    bool hasInputDevices() const override { return inputDevices; }
    void openCallPage(const CallPage& page) override;
    std::optional<CallState> currentCall() const override { return call; }
    void hideDesktopToolWindow() override;
    void openConferencePage(const JoinFields& fields) override;
    void clean(bool closeChat) override;
    void roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin) override;
    HomeShare homeShare() const override { return home; }
    void moveCallShareToHome() override;
    void convertHighSpeedProjection() override;
    std::optional<ShareSource> homeShareSource() const override { return homeSource; }
    void setHomeShareNumber(const QString& number) override;
    std::shared_ptr<ShareInputProtocol> homeShareDelegate() const override { return shareDelegate; }

private:
    QPointer<QWidget> window_;
};

// Stands between the test and the message handler: init stores it in onMessage, which is empty
// before that.
class FakeProjectionModule final : public ProjectionModule {
public:
    explicit FakeProjectionModule(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    const std::shared_ptr<CallLog> log;
    std::function<void(const QString&)> onMessage;

    void init(std::function<void(const QString&)> handler) override;
    void uninit() override;
};

// Grants everything by default. A test of a refusal clears the matching field before the code
// asks.
class FakePermissionService final : public PermissionService {
public:
    explicit FakePermissionService(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    const std::shared_ptr<CallLog> log;
    bool camera = true;
    bool microphone = true;
    bool screenCapture = true;
    bool accessibility = true;

    rx::Single<bool> mediaAccess(MediaType type) override;
    rx::Single<bool> screenCaptureAccess() override;
    bool isAccessibilityTrusted(bool prompt) override;
    void openSystemSettings(PrivacyPane pane) override;
};

// Lets the test play the display: after observe, sleep and wake call the matching callback on the
// caller's thread before returning.
class FakeDisplayPowerSource final : public DisplayPowerSource {
public:
    void observe(std::function<void()> didSleep, std::function<void()> didWake) override;
    void sleep() const;
    void wake() const;

private:
    std::function<void()> didSleep_;
    std::function<void()> didWake_;
};

} // namespace testsupport

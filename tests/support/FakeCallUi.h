/*
 * The two classes are used together: the code under test obtains an alert from makeIncomingAlert,
 * and the test reaches the same alert through lastAlert to accept or refuse. Queries return the
 * current value of a field without logging, while requests add a line. Building FakeCallUi creates
 * a widget, so a QApplication must exist first.
 */
#pragma once

// The call and meeting screens for tests: records "ui.*" lines, answers its
// queries from public fields and makes alerts whose answers the test gives.

#include "base/CallUi.h"
#include "support/CallLog.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// Owns its window and shares the log with its maker. Answers are plain function members, so the
// test decides when, and how often, they are called.
class FakeIncomingAlert final : public IncomingAlert {
public:
    FakeIncomingAlert(std::shared_ptr<CallLog> log, bool withWindow);
    ~FakeIncomingAlert() override;

    // May be null, depending on withWindow; callers have to allow for it.
    QWidget* window() const override { return window_; }
    void showInvitation(std::function<void()> accept, std::function<void()> refuse) override;
    void close() override;

    // The user's answers, as the real alert gives them.
    std::function<void()> accept;
    // Empty before showInvitation, so the test must wait for "ui.alert.show" before calling either
    // one.
    std::function<void()> refuse;

private:
    std::shared_ptr<CallLog> log_;
    QPointer<QWidget> window_;
};

// Holds preset answers and recorded requests side by side. Apart from content, the fields the
// queries read are changed by the test alone, so moveCallShareToHome, for example, leaves home as
// it was.
class FakeCallUi final : public CallUi {
public:
    explicit FakeCallUi(std::shared_ptr<CallLog> log);
    ~FakeCallUi() override;
    const std::shared_ptr<CallLog> log;

    // State the queries answer.
    ConferenceContent content = ConferenceContent::none;
    // Independent of content: opening or closing a page does not change it.
    bool shareRunning = false;
    bool videoDevices = true;
    bool inputDevices = true;
    bool alertsHaveWindows = true;
    std::optional<CallState> call;
    HomeShare home;
    std::optional<ShareSource> homeSource;
    std::shared_ptr<ShareInputProtocol> shareDelegate;

    // What was asked of it.
    FakeIncomingAlert* lastAlert = nullptr;
    // Tells whether a page was ever opened, not whether it is open now; closing the window does
    // not reset it.
    std::optional<CallPage> lastCallPage;
    std::optional<JoinFields> lastJoinFields;

    // The caller owns the result. The copy kept in lastAlert does not prolong its life.
    std::unique_ptr<IncomingAlert> makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                     const std::shared_ptr<XmppInviteRoomItem>& invitation) override;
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
    // Only logged; the value is not written into home, so homeShare() does not reflect it.
    void setHomeShareNumber(const QString& number) override;
    std::shared_ptr<ShareInputProtocol> homeShareDelegate() const override { return shareDelegate; }

private:
    // Set once in the constructor and hidden, not replaced, when the conference window closes.
    QPointer<QWidget> window_;
};

} // namespace testsupport

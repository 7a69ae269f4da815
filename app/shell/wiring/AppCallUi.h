#pragma once

// The call-and-meeting screens as the application core and the home flow
// drive them: the process's one meeting window (ConferenceWindowController)
// with the meeting page (ConferenceController) or the direct-call page
// (P2PController) over the shared facade, and the incoming-call alert.
// Main thread.

#include "base/CallUi.h"
#include "home/HomeServices.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AlertPresenter;
class AudioDeviceList;
class CallCommandPort;
class CallWindowHost;
class ConferenceController;
class DesktopWindowOps;
class HomeShareController;
class P2PController;
class ScreenInfo;
class SharedWindowTracker;
class WindowServer;
class ConferenceWindowController;
class MeetingMediaPort;
class RTCClient;
namespace wiring {
class MeetingServices;
}

class AppCallUi final : public QObject, public CallUi {
public:
    using ClientSource = std::function<std::shared_ptr<RTCClient>()>;
    struct Hooks {
        AlertPresenter* alerts = nullptr;
        // Several projections share the meeting.
        std::function<bool()> isMultiShare;
        // The home window's tab bar is the main window's content.
        std::function<bool()> homeWindowUp;
        // The home page's share; null without a home page.
        std::function<HomeShareController*()> homeShare;
    };
    AppCallUi(ClientSource source, Hooks hooks);
    ~AppCallUi() override;

    // The window, made on first use.
    ConferenceWindowController* window();
    ConferenceController* meetingPage() const;
    P2PController* callPage() const;
    // A new meeting page becomes the window's content (not loaded before the join answer).
    void installConferenceController();
    void setJoinFields(const JoinFields& fields);
    bool hasRunningCall() const;
    void closeCall();
    // A placed direct call: a new call page in the window, then the dial.
    void startDirectCall(const ContactItem& contact, bool banVideo, bool banMic);

    // --- CallUi ---
    std::unique_ptr<IncomingAlert> makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                     const std::shared_ptr<XmppInviteRoomItem>& invitation) override;
    QWidget* conferenceWindow() const override;
    ConferenceContent conferenceContent() const override;
    bool conferenceShareRunning() const override;
    void closeConferenceWindow() override;
    bool hasVideoDevices() const override;
    bool hasInputDevices() const override;
    void openCallPage(const CallPage& page) override;
    std::optional<CallState> currentCall() const override;
    void hideDesktopToolWindow() override;
    void openConferencePage(const JoinFields& fields) override;
    void clean(bool closeChat) override;
    void roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin) override;
    HomeShare homeShare() const override;
    void moveCallShareToHome() override;
    void convertHighSpeedProjection() override;
    std::optional<ShareSource> homeShareSource() const override;
    void setHomeShareNumber(const QString& number) override;
    std::shared_ptr<ShareInputProtocol> homeShareDelegate() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HomeShareController* homeShareController() const;
    void sendLeave();
    // What a direct-call page is given; made once, they outlive every page.
    struct CallParts;
    CallParts& callParts();

    ClientSource source_;
    Hooks hooks_;
    std::unique_ptr<MeetingMediaPort> media_;
    std::unique_ptr<ScreenInfo> screens_;
    std::unique_ptr<CallParts> callParts_;
    std::unique_ptr<wiring::MeetingServices> meetingServices_;
    QPointer<ConferenceWindowController> window_;
    // Bumped whenever the content changes hands; a deferred release checks it.
    quint64 joinGeneration_ = 0;
    // Set while the application itself closes the window.
    bool closingWithoutAsking_ = false;
};

// The home flow's view of the same window.
class AppConferenceSeam final : public ConferenceWindowSeam {
public:
    explicit AppConferenceSeam(std::shared_ptr<AppCallUi> ui) : ui_(std::move(ui)) {}
    QWidget* window() const override;
    bool hasRunningCall() const override { return ui_->hasRunningCall(); }
    void closeCall() override { ui_->closeCall(); }
    void installConferenceController() override { ui_->installConferenceController(); }
    void setJoinFields(const ConferenceJoinFields& fields) override;
    void roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin) override
    {
        ui_->roomCall(isRejoin, isScreenOnly, isWirelessScreenJoin);
    }
    void startDirectCall(const ContactItem& contact, bool banVideo, bool banMic) override
    {
        ui_->startDirectCall(contact, banVideo, banMic);
    }

private:
    std::shared_ptr<AppCallUi> ui_;
};

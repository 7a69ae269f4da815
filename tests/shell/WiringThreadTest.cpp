// The real-time facade's ten application events, fired from a worker thread
// through the application's adapter over a real RTCClient into the wired
// screens (flows, call screens, alerts): each is touched on the GUI thread
// only, and Qt reports no object used across threads.

#include "ShellFixture.h"

#include "rtc/FakeRtcManagers.h"
#include "rtc/RTCClient.h"
#include "shell/RtcClientAppAdapter.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "support/FakeXmppClient.h"

#include "kit/AlertPresenter.h"
#include "kit/AlertWC.h"
#include "shell/wiring/AppWiring.h"

#include <QTest>
#include <QThread>

#include <mutex>
#include <thread>

using namespace shelltest;

namespace {

// The calls that reached a screen, and those of them made off the GUI thread.
class OffGuiCalls {
public:
    void note(const char* call)
    {
        std::lock_guard guard(mutex_);
        seen_ << QString::fromLatin1(call);
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            calls_ << QString::fromLatin1(call);
    }
    QStringList calls() const
    {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    QStringList seen() const
    {
        std::lock_guard guard(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    QStringList calls_;
    QStringList seen_;
};

// Qt's warnings about objects used from another thread, while installed.
class ThreadWarnings {
public:
    ThreadWarnings() { previous_ = qInstallMessageHandler(&ThreadWarnings::handle); }
    ~ThreadWarnings() { qInstallMessageHandler(previous_); }
    static QStringList taken()
    {
        std::lock_guard guard(mutex());
        return list();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(QLatin1String("thread"), Qt::CaseInsensitive)) {
            std::lock_guard guard(mutex());
            list() << message;
        }
        if (previous_)
            previous_(type, context, message);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& list()
    {
        static QStringList l;
        return l;
    }
    static inline QtMessageHandler previous_ = nullptr;
};

// The screens' seams, each call checked for its thread and passed on.
class CheckedCallUi final : public CallUi {
public:
    CheckedCallUi(CallUi& inner, OffGuiCalls& off) : inner_(inner), off_(off) {}
    std::unique_ptr<IncomingAlert> makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                     const std::shared_ptr<XmppInviteRoomItem>& invitation) override
    {
        off_.note("makeIncomingAlert");
        return inner_.makeIncomingAlert(caller, invitation);
    }
    QWidget* conferenceWindow() const override { return off_.note("conferenceWindow"), inner_.conferenceWindow(); }
    ConferenceContent conferenceContent() const override
    {
        return off_.note("conferenceContent"), inner_.conferenceContent();
    }
    bool conferenceShareRunning() const override
    {
        return off_.note("conferenceShareRunning"), inner_.conferenceShareRunning();
    }
    void closeConferenceWindow() override { off_.note("closeConferenceWindow"), inner_.closeConferenceWindow(); }
    bool hasVideoDevices() const override { return off_.note("hasVideoDevices"), inner_.hasVideoDevices(); }
    bool hasInputDevices() const override { return off_.note("hasInputDevices"), inner_.hasInputDevices(); }
    void openCallPage(const CallPage& page) override { off_.note("openCallPage"), inner_.openCallPage(page); }
    std::optional<CallState> currentCall() const override { return off_.note("currentCall"), inner_.currentCall(); }
    void hideDesktopToolWindow() override { off_.note("hideDesktopToolWindow"), inner_.hideDesktopToolWindow(); }
    void openConferencePage(const JoinFields& f) override { off_.note("openConferencePage"), inner_.openConferencePage(f); }
    void clean(bool closeChat) override { off_.note("clean"), inner_.clean(closeChat); }
    void roomCall(bool a, bool b, bool c) override { off_.note("roomCall"), inner_.roomCall(a, b, c); }
    HomeShare homeShare() const override { return off_.note("homeShare"), inner_.homeShare(); }
    void moveCallShareToHome() override { off_.note("moveCallShareToHome"), inner_.moveCallShareToHome(); }
    void convertHighSpeedProjection() override
    {
        off_.note("convertHighSpeedProjection"), inner_.convertHighSpeedProjection();
    }
    std::optional<ShareSource> homeShareSource() const override
    {
        return off_.note("homeShareSource"), inner_.homeShareSource();
    }
    void setHomeShareNumber(const QString& n) override { off_.note("setHomeShareNumber"), inner_.setHomeShareNumber(n); }
    std::shared_ptr<ShareInputProtocol> homeShareDelegate() const override
    {
        return off_.note("homeShareDelegate"), inner_.homeShareDelegate();
    }

private:
    CallUi& inner_;
    OffGuiCalls& off_;
};

class CheckedFlows final : public FlowFactory {
public:
    CheckedFlows(FlowFactory& inner, OffGuiCalls& off) : inner_(inner), off_(off) {}
    void startLoginFlow(QMainWindow* w, const std::shared_ptr<ZuvanorAPIProtocol>& p) override
    {
        off_.note("startLoginFlow"), inner_.startLoginFlow(w, p);
    }
    void startHomeFlow(QMainWindow* w, const std::shared_ptr<ZuvanorAPIProtocol>& p, bool autoLogin) override
    {
        off_.note("startHomeFlow"), inner_.startHomeFlow(w, p, autoLogin);
    }
    bool isLoginLandingShown() const override { return off_.note("isLoginLandingShown"), inner_.isLoginLandingShown(); }
    bool isHomeFlowShown() const override { return off_.note("isHomeFlowShown"), inner_.isHomeFlowShown(); }
    void clearHomeFlow() override { off_.note("clearHomeFlow"), inner_.clearHomeFlow(); }

private:
    FlowFactory& inner_;
    OffGuiCalls& off_;
};

class CheckedAlerts final : public AlertPresenter {
public:
    CheckedAlerts(AlertPresenter& inner, OffGuiCalls& off) : inner_(inner), off_(off) {}
    void showProgressAlert(const std::optional<QString>& tips, const std::optional<QString>& cancelTitle,
                           AlertClickHandler cancelHandler) override
    {
        off_.note("showProgressAlert"), inner_.showProgressAlert(tips, cancelTitle, std::move(cancelHandler));
    }
    void hideProgressAlert() override { off_.note("hideProgressAlert"), inner_.hideProgressAlert(); }
    void showTipsAlert(const std::optional<QString>& title, const std::optional<QString>& info,
                       const std::optional<QString>& confirm, const std::optional<QString>& cancel,
                       const std::optional<QString>& third, const std::optional<QColor>& thirdHoverColor,
                       const std::optional<QColor>& confirmBG, bool countdown, int remain, qreal width,
                       AlertClickHandler clickHandler) override
    {
        off_.note("showTipsAlert");
        inner_.showTipsAlert(title, info, confirm, cancel, third, thirdHoverColor, confirmBG, countdown, remain, width,
                             std::move(clickHandler));
    }

private:
    AlertPresenter& inner_;
    OffGuiCalls& off_;
};

} // namespace

TEST_F(ShellTest, FacadeEventsFromAWorkerThreadReachTheWiredScreensOnTheGuiThreadOnly)
{
    auto p2p = std::make_shared<rtctest::FakeRtcManager>(log);
    auto room = std::make_shared<rtctest::FakeRtcRoomManager>(log);
    auto xmpp = std::make_shared<testsupport::FakeXmppClient>(log);
    auto client =
        RTCClient::create({p2p, room, xmpp, [] { return std::optional<QString>(QStringLiteral("1.0")); }});
    auto clientSource = [client] { return client; };
    OffGuiCalls off;
    auto alertWindow = std::make_unique<AlertWC>();
    CheckedAlerts checkedAlerts(*alertWindow, off);
    // The application's own screens, over the test's facade.
    Application::Services wired;
    wired.alerts = &checkedAlerts;
    wiring::bindScreens(wired, clientSource);
    ASSERT_TRUE(wired.flows && wired.callUi);

    Application::Services s;
    s.rtc = std::make_shared<RtcClientAppAdapter>(clientSource);
    s.alerts = &checkedAlerts;
    s.flows = std::make_shared<CheckedFlows>(*wired.flows, off);
    s.callUi = std::make_shared<CheckedCallUi>(*wired.callUi, off);
    s.permissions = permissions;
    s.displayPower = display;
    s.provider = provider;
    s.setupLibs = [] {};
    s.uploadLogs = [] {};
    s.disconnectPushSocket = [] {};
    s.reachability = [] { return std::optional<bool>(true); };
    app = std::make_unique<Application>(std::move(s));

    auto& cache = AppDataCache::shared();
    cache.curUser = cachedUser(QStringLiteral("8001"), QStringLiteral("pw"));
    Settings::setOwnNumber(QStringLiteral("8001"));
    app->start();
    cache.isLogin = true;
    QCoreApplication::processEvents();
    ASSERT_TRUE(wired.flows->isHomeFlowShown());

    auto invitation = std::make_shared<XmppInviteRoomItem>();
    invitation->roomId = QStringLiteral("600100");
    invitation->inviter = QStringLiteral("8101");
    {
        ThreadWarnings warnings;
        std::thread worker([&] {
            using P = RTCClientProtocol;
            p2p->raise([](P& d) { d.didIncomingCall(QStringLiteral("8002"), QStringLiteral("Li"), {}, true); });
            p2p->raise([](P& d) { d.didP2PSynergy(true); });
            p2p->raise([](P& d) { d.didHangupCall(); });
            room->raise([&](P& d) { d.didRecvRoomCommand(invitation); });
            room->raise([](P& d) { d.didAcceptByOther(); });
            room->raise([&](P& d) { d.didRecvRoomCommand(invitation); });
            room->raise([](P& d) { d.didRefuseByOther(); });
            room->raise([](P& d) { d.didRoomBookChanged(); });
            p2p->raise([](P& d) { d.didLoginStatusChanged(RTCLoginStatus::closed, RTCLoginFailure::none); });
            p2p->raise([](P& d) { d.didUserInfoChanged(RTCUserChangeType::password{}); });
            p2p->raise([](P& d) { d.didLogOff(); });
        });
        worker.join();
        // Later steps (alerts 0.2 s after, deferred deletions) run too.
        QTest::qWait(400);
        EXPECT_EQ(ThreadWarnings::taken(), QStringList{});
    }

    EXPECT_EQ(off.calls(), QStringList{});
    // The events did reach the screens: the call's and both invitations'
    // incoming alerts, and the sign-in page once the session ended.
    const QStringList seen = off.seen();
    EXPECT_EQ(seen.count(QStringLiteral("makeIncomingAlert")), 3) << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("startLoginFlow"))) << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("showTipsAlert"))) << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(wired.flows->isLoginLandingShown());
    app.reset();
    wired = {};
    alertWindow.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cache.curUser = nullptr;
    cache.isLogin = false;
}

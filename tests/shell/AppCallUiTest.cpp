// The application's call screens over a real RTCClient with fake managers:
// the incoming alert's refusals, an answered call as the meeting window's
// content, and closing that window while the call runs.

#include "shell/wiring/AppCallUi.h"

#include "call_window/P2PController.h"
#include "meeting_window/ConferenceWindowController.h"
#include "rtc/FakeRtcManagers.h"
#include "rtc/RTCClient.h"
#include "runtime/NotificationCenter.h"
#include "rtc/ScreenCapturePath.h"
#include "kit/FlatButton.h"
#include "sharing/HomeShareController.h"
#include "sharing/ShareListWinController.h"
#include "sharing/ShareMenuController.h"
#include "sharing/ShareMenuWindowController.h"
#include "sharing/ShareModels.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppUserItem.h"
#include "support/FakeAlertPresenter.h"
#include "support/WaitBound.h"
#include "support/FakeXmppClient.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTest>

namespace {

// Drives AppCallUi through its real windows while the managers and the signalling client under a
// real RTCClient are fakes that write to one shared call log. The tests click or close widgets and
// then look for log lines such as "p2p accept". CallUiFixture builds this set and passes AppCallUi
// callbacks for the client and the home share, so a test can put a home share in place later.
// Results arrive through the event loop, which is why most checks wait with a bound. This host
// ignores whatever a home share asks of its window.
class NoHomeWindow final : public HomeShareHost {
public:
    void toShareScreenWindowList(const ShareWindowViewModelPtr&, PickCallback) override {}
    void hideShareWindow() override {}
    void toScreenOnlyMeeting(const QString&, bool, const QString&) override {}
    void setBorderWindow(QWidget*) override {}
    void updateWindowFrame(qreal, qreal, qreal, qreal) override {}
};

// Member order matters: the log comes before the fakes that write to it, the fakes before the
// client built on them, and alerts before ui, whose hooks point to it.
struct CallUiFixture {
    std::shared_ptr<testsupport::CallLog> log = std::make_shared<testsupport::CallLog>();
    std::shared_ptr<rtctest::FakeRtcManager> p2p = std::make_shared<rtctest::FakeRtcManager>(log);
    std::shared_ptr<rtctest::FakeRtcRoomManager> room = std::make_shared<rtctest::FakeRtcRoomManager>(log);
    std::shared_ptr<testsupport::FakeXmppClient> xmpp = std::make_shared<testsupport::FakeXmppClient>(log);
    std::shared_ptr<RTCClient> client =
        RTCClient::create({p2p, room, xmpp, [] { return std::optional<QString>(QStringLiteral("1.0")); }});
    testsupport::FakeAlertPresenter alerts;
    std::unique_ptr<AppCallUi> ui;
    // Not owned, and null unless a test sets it. The hook reads it at each call, so it can be set
    // after ui is built.
    HomeShareController* homeShare = nullptr;

    CallUiFixture()
    {
        AppCallUi::Hooks hooks;
        hooks.alerts = &alerts;
        hooks.isMultiShare = [] { return false; };
        hooks.homeWindowUp = [] { return true; };
        hooks.homeShare = [this] { return homeShare; };
        ui = std::make_unique<AppCallUi>([this] { return client; }, hooks);
    }
    ~CallUiFixture()
    {
        // Done by hand, not left to member destruction, so that the deletes it defers can run
        // below while the client still exists.
        ui.reset();
        // The call page goes with a deferred delete and leaves the facade's
        // listeners then: run it while the facade lives, not in a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Video and microphone both start banned, so that the answered call has non-default values to
    // read back through currentCall().
    CallUi::CallPage incoming() const
    {
        CallUi::CallPage page;
        page.contactItem.num = QStringLiteral("13900139000");
        page.contactItem.name = QStringLiteral("Lina Park");
        page.callType = CallType::incoming;
        page.banVideo = true;
        page.banMic = true;
        page.title = QStringLiteral("waiting");
        return page;
    }
};

} // namespace

// Each case sets either the caller or the invitation and leaves the other null; that alone decides
// whether the refusal goes out as a call or as a room refusal.
TEST(AppCallUiTest, AlertRefusalsGoThroughTheFacade)
{
    CallUiFixture f;
    auto caller = std::make_shared<XmppUserItem>();
    caller->qpNum = QStringLiteral("13900139000");
    caller->nickName = QStringLiteral("李娜");
    auto invitation = std::make_shared<XmppInviteRoomItem>();
    invitation->roomId = QStringLiteral("600100");

    struct Case {
        const char* name;
        std::shared_ptr<XmppUserItem> caller;
        std::shared_ptr<XmppInviteRoomItem> invitation;
        QString expected;
    };
    const Case cases[] = {
        {"call", caller, nullptr, QStringLiteral("p2p refuse")},
        {"invitation", nullptr, invitation, QStringLiteral("room refuse 600100")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one log; clearing it keeps the count at the end to this case.
        f.log->clear();
        std::unique_ptr<IncomingAlert> alert = f.ui->makeIncomingAlert(c.caller, c.invitation);
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->window());
        bool refused = false;
        // The refuse callback only notes that it ran. The refusal in the log therefore comes from
        // the alert's own wiring, not from the test.
        alert->showInvitation([] {}, [&] { refused = true; });
        // Shown before the buttons' positions are compared, so that the layout has placed them.
        alert->window()->show();
        auto buttons = alert->window()->findChildren<QAbstractButton*>();
        // Guards the two indexes used next.
        ASSERT_EQ(buttons.size(), 2);
        // The left button refuses.
        QAbstractButton* refuse = buttons[0]->x() < buttons[1]->x() ? buttons[0] : buttons[1];
        QTest::mouseClick(refuse, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(refused); }, testsupport::waitBound(5000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(f.log->entries().contains(c.expected)); }, testsupport::waitBound(5000)));
        // The wait above is content with one entry or more; this rules out a refusal sent twice.
        EXPECT_EQ(f.log->matching(c.expected).size(), 1);
    }
}

TEST(AppCallUiTest, AnsweredCallRunsInTheWindowAndAsksBeforeItCloses)
{
    CallUiFixture f;
    EXPECT_EQ(f.ui->conferenceContent(), CallUi::ConferenceContent::none);
    EXPECT_FALSE(f.ui->currentCall());

    f.ui->openCallPage(f.incoming());
    ASSERT_EQ(f.ui->conferenceContent(), CallUi::ConferenceContent::call);
    ASSERT_TRUE(f.ui->callPage());
    // The incoming call is answered by the page's connect timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!f.log->matching(QStringLiteral("p2p accept")).isEmpty()); }, testsupport::waitBound(5000)));
    // A snapshot of the page: the two bans come from incoming(), and nothing is shared yet.
    const auto state = f.ui->currentCall();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->banVideo);
    EXPECT_TRUE(state->banMic);
    EXPECT_FALSE(state->hasShareBar);
    EXPECT_FALSE(state->hasShareModel);
    // The window stays behind the call's own share.
    EXPECT_FALSE(f.ui->conferenceShareRunning());
    // A share model alone, without a bar, is enough to count as a running share. It is taken away
    // again so that the closing steps below run without a share.
    f.ui->callPage()->shareWinVM = std::make_shared<ShareWindowViewModel>();
    EXPECT_TRUE(f.ui->conferenceShareRunning());
    f.ui->callPage()->shareWinVM.reset();

    // Closing the window by hand asks first and keeps the call.
    QWidget* window = f.ui->conferenceWindow();
    window->show();
    // close() returns false when the window turns the close event down, which is how it stays open
    // while the question is pending.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(f.alerts.tips().size(), 1u);
    EXPECT_EQ(f.ui->conferenceContent(), CallUi::ConferenceContent::call);
    EXPECT_TRUE(f.log->matching(QStringLiteral("p2p hangup")).isEmpty());

    // Confirming hangs up once and empties the window; the application
    // closing the window as the call ends asks nothing more.
    QObject exitObserver;
    // Plays the application's part: it closes the window when the exit is announced. That is the
    // second close, the one that must not ask again.
    rt::NotificationCenter::defaultCenter().observe(QStringLiteral("kExitRoomSuccessNotify"), &exitObserver,
                                                    [&f](const rt::Notification&) { f.ui->closeConferenceWindow(); });
    // Answers the recorded question as the user would; the hang-up and the emptied window follow
    // from this.
    ASSERT_TRUE(f.alerts.answer(AlertClickType::confirm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(f.ui->conferenceContent() == CallUi::ConferenceContent::none); }, testsupport::waitBound(5000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!window->isVisible()); }, testsupport::waitBound(5000)));
    EXPECT_EQ(f.log->matching(QStringLiteral("p2p hangup")).size(), 1);
    // Still the one question from the first close.
    EXPECT_EQ(f.alerts.tips().size(), 1u);
    EXPECT_FALSE(f.ui->currentCall());

    // A second call opens in the same window.
    f.ui->openCallPage(f.incoming());
    // The same pointer as before: the window was only hidden and emptied, and is used again.
    EXPECT_EQ(f.ui->conferenceWindow(), window);
    EXPECT_EQ(f.ui->conferenceContent(), CallUi::ConferenceContent::call);
}

// The picker the application opens, whichever page asks for it.
ShareListWinController* shownPicker()
{
    // The tests get no handle to the picker, so it is looked for among the top-level widgets.
    // Hidden pickers are passed over, as one may linger after it closes.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* picker = qobject_cast<ShareListWinController*>(w); picker && picker->isVisible())
            return picker;
    return nullptr;
}

TEST(AppCallUiTest, ShareButtonOfACallOpensThePickerAndTheChoiceStartsTheShare)
{
    // A setting outside the fixture, so it is set before the call opens and taken back with
    // nullopt at the end.
    setRecorderPathAvailableForTesting(false);
    CallUiFixture f;
    f.ui->openCallPage(f.incoming());
    ASSERT_TRUE(f.ui->callPage());
    // The share button is pressed only once the call has been accepted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!f.log->matching(QStringLiteral("p2p accept")).isEmpty()); }, testsupport::waitBound(5000)));

    f.ui->callPage()->clickShare();
    ShareListWinController* picker = shownPicker();
    ASSERT_TRUE(picker);
    // 900 x 620, within the free part of its screen.
    EXPECT_EQ(picker->size(), QSize(900, 620).boundedTo(picker->screen()->availableGeometry().size()));
    ShareListController* list = picker->controller();
    ASSERT_TRUE(list);
    // Whatever the test's display lists, one known screen to choose.
    auto screen = std::make_shared<ShareWindowViewModel>();
    // This number comes back in the log as "p2p startDesktopShare 5", which proves that the chosen
    // source was the one started.
    screen->winID = 5;
    screen->isScreen = true;
    screen->isSelected = true;
    // List and selection hold the same object, so the selected source is also one the list offers.
    list->screenList = {screen};
    list->windowList.clear();
    list->selVM = screen;
    QTest::mouseClick(list->btnShare, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!f.log->matching(QStringLiteral("p2p startDesktopShare 5")).isEmpty()); }, testsupport::waitBound(3000)))
        << f.log->entries().join(QLatin1Char('|')).toStdString();
    setRecorderPathAvailableForTesting(std::nullopt);
}

// A call's share moving into a multi-projection meeting: the home page takes
// its model and bar, and closing the call leaves the bar up.
TEST(AppCallUiTest, ACallsShareMovesToTheHomePage)
{
    CallUiFixture f;
    // Host and services are declared before the controller that uses them, so they outlive it.
    NoHomeWindow host;
    HomeShareServices services;
    services.rtc = f.client;
    services.alerts = &f.alerts;
    HomeShareController home(services, host);
    // From here on the homeShare hook answers with this controller.
    f.homeShare = &home;
    f.ui->openCallPage(f.incoming());
    P2PController* call = f.ui->callPage();
    ASSERT_TRUE(call);
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = 5;
    vm->isScreen = true;
    call->shareWinVM = vm;
    call->shareWinVC = new ShareMenuWindowController(ShareMenuController::Services{});
    // Turns null by itself if the bar is deleted, so the checks below can tell whether it
    // survived.
    QPointer<ShareMenuWindowController> bar = call->shareWinVC;
    EXPECT_EQ(f.ui->homeShare().hasShareModel, false);

    f.ui->moveCallShareToHome();
    EXPECT_EQ(home.shareWinVM, vm);
    EXPECT_EQ(home.shareWinMenuVC, bar);
    // The model is moved, not copied: the call must let go of it, or two pages would own one
    // share.
    EXPECT_FALSE(call->shareWinVM);
    const CallUi::HomeShare moved = f.ui->homeShare();
    EXPECT_TRUE(moved.hasShareModel && moved.hasShareBar);
    ASSERT_TRUE(f.ui->homeShareSource());
    EXPECT_EQ(f.ui->homeShareSource()->winID, 5);
    // Closes the call page. Running the deferred deletes next makes sure that a bar still tied to
    // the page would be gone before the check.
    f.ui->clean(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bar);
    // A second move has nothing left to hand over.
    f.ui->moveCallShareToHome();
    // With no call left, the second move must not overwrite the home page's model with an empty
    // one.
    EXPECT_EQ(home.shareWinVM, vm);
    // home was declared after the fixture and is destroyed before it, so ui has to go while the
    // controller its hook returns still exists.
    f.ui.reset();
}

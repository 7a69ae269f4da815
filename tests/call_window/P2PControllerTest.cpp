/*
 * Drives a P2PController page through a call: set-up, the answer, the connected state and the ways
 * it ends, then its panes, zoom and names. The tests play the other side with fakes:
 * completeAccept() answers the accept, rtc.notify() raises a callback, the manual clock moves the
 * timeouts and alerts.answer() presses a button. Results are read from recorded commands, the
 * host, posted notifications and the page's own fields. configure() has to come before
 * completeAccept(), because it sends the accept. A test that needs a second page resets the first
 * and clears the recordings it wants to count from zero.
 */
#include "CallWindowFakes.h"

#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/VoiceView.h"
#include "kit/ScrollView.h"
#include "kit/TrackView.h"
#include "runtime/NotificationCenter.h"
#include "data/AppDataCache.h"
#include "data/UserItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include <vector>

using namespace cwtest;

namespace {
QString txMain(const char* key) { return l10n::text(QString::fromLatin1(key)); }
} // namespace

namespace {

// The incoming type makes configure() send the accept itself. Tests for a placed call override
// callType. The name "Lin" is what titles and peer labels are compared with.
P2PController::CallSetup incomingSetup()
{
    P2PController::CallSetup s;
    s.contact.name = QStringLiteral("Lin");
    s.contact.num = QStringLiteral("8002");
    s.callType = CallType::incoming;
    s.camera = true;
    s.microphone = true;
    s.remoteHasVideo = true;
    return s;
}

// The dictionary of a successful answer. The remote view travels as a plain pointer, so passing it
// on hands over no ownership by itself; the page puts it into one of its panes.
QVariantMap resultInfo(QWidget* remote)
{
    QVariantMap m;
    m.insert(QStringLiteral("remote"), QVariant::fromValue(static_cast<QWidget*>(remote)));
    m.insert(QStringLiteral("sid"), QStringLiteral("sid-1"));
    return m;
}

} // namespace

class P2PControllerTest : public ::testing::Test, public CallFixture {};

// Checks the whole connect in one go: panes, title, clock, notification and the order of the
// device commands.
TEST_F(P2PControllerTest, AnsweredCallConnectsWithClockTitleAndNoWatchdog)
{
    P2PController& p = page();
    // The page registers for the facade's callbacks when it is created, before configure().
    EXPECT_EQ(rtc.delegateCount(), 1u);
    p.configure(incomingSetup());
    EXPECT_EQ(host.titles.last(), txMain("waiting_pickup"));
    EXPECT_TRUE(p.isConnectTimerActive());
    EXPECT_EQ(commands.count("accept"), 1);
    // For an incoming call the peer gets the large pane and the own preview the small one.
    EXPECT_FALSE(p.isLocalLarge());

    auto* remote = new QWidget();
    commands.completeAccept(CallStatusCode::success, resultInfo(remote));
    EXPECT_TRUE(p.isConnectSuccess());
    EXPECT_EQ(p.sessionId, QStringLiteral("sid-1"));
    EXPECT_EQ(p.remoteView(), remote);
    EXPECT_EQ(remote->parentWidget(), p.largeScreen);
    EXPECT_EQ(p.localView()->parentWidget(), p.smallScreen);
    EXPECT_EQ(host.titles.last(), txMain("p2p_title").arg("Lin"));
    EXPECT_EQ(host.times.last(), QStringLiteral("00:00"));
    EXPECT_FALSE(p.isConnectTimerActive());
    EXPECT_EQ(posted("kJoinRoomSuccessNotify"), 1);
    EXPECT_TRUE(rtc.calls().contains(QStringLiteral("startMediaStats true"))) << rtc.calls().join('\n').toStdString();
    // The device commands follow the connect, after the mirror.
    const QStringList calls = commands.calls();
    const int mirror = int(calls.indexOf(QStringLiteral("mirror 0")));
    // A missing mirror command gives -1, and mid(0) would then compare the whole list. The
    // assertion stops the test first.
    ASSERT_GE(mirror, 0);
    EXPECT_EQ(calls.mid(mirror + 1), QStringList({"mic mute=0", "video mute=0"}));
    EXPECT_TRUE(p.desktopToolWinVC);

    // 61 seconds serve two checks: the minute carries over to 01:01, and the sixty-second limit
    // for unconnected calls no longer closes the page.
    clock.advanceSeconds(61);
    EXPECT_EQ(host.times.last(), QStringLiteral("01:01"));
    EXPECT_EQ(host.closed, 0);
    // A second connect changes nothing.
    p.connectSuccessed();
    EXPECT_EQ(posted("kJoinRoomSuccessNotify"), 1);
}

// The camera's preview is one view for the whole session: each call shows it
// in its own pane and gives it back when it ends, the tenth as the first.
TEST_F(P2PControllerTest, EveryCallShowsTheSameOwnPreview)
{
    // Guarded pointers: if a page deletes its remote view, the entry turns null and the delete at
    // the end does nothing.
    std::vector<QPointer<QWidget>> remotes;
    const auto remote = [&remotes] {
        remotes.emplace_back(new QWidget());
        return remotes.back().data();
    };
    for (int call = 1; call <= 10; ++call) {
        SCOPED_TRACE(call);
        // Both directions are run, as the preview may start in a different pane for a placed call
        // than for an incoming one.
        for (const CallType type : {CallType::incoming, CallType::call}) {
            // makePage() leaves ownership with the test, so each page can be destroyed at a chosen
            // point.
            std::unique_ptr<P2PController> p = makePage();
            P2PController::CallSetup s = incomingSetup();
            s.callType = type;
            p->configure(s);
            if (type == CallType::incoming)
                commands.completeAccept(CallStatusCode::success, resultInfo(remote()));
            else
                p->didCallResult(CallStatusCode::success, resultInfo(remote()));
            // If anything had scheduled the preview for deletion, it would die here and the next
            // assertion would catch it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(commands.preview) << "the camera's preview was deleted";
            ASSERT_EQ(p->localView(), commands.preview.data());
            const QWidget* pane = p->isLocalLarge() ? p->largeScreen : p->smallScreen;
            EXPECT_EQ(commands.preview->parentWidget(), pane);
            EXPECT_FALSE(commands.preview->isHidden());
            p.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(commands.preview) << "the preview went with the call's window";
            // Qt deletes children together with their parent, so the page has to detach the
            // preview before its panes go. Otherwise the next call would have no preview to show.
            EXPECT_EQ(commands.preview->parentWidget(), nullptr);
        }
    }
    for (const auto& w : remotes)
        delete w.data();
}

// Two answers count as failures: success without a dictionary, and an error code with an empty
// one. Both show the default text, and the call ends only after the alert is answered.
TEST_F(P2PControllerTest, AcceptFailureShowsAlertThenEndsOnce)
{
    for (const bool withDictionary : {false, true}) {
        SCOPED_TRACE(withDictionary);
        // The old page goes first, while the host it refers to is still in its old state; only
        // then are the recordings cleared. Alerts are not cleared, hence back() further down.
        controller.reset();
        posts.clear();
        host = FakeHost();
        commands.clear();
        P2PController& p = page();
        p.configure(incomingSetup());
        commands.completeAccept(withDictionary ? CallStatusCode::busy : CallStatusCode::success,
                                withDictionary ? std::optional<QVariantMap>(QVariantMap()) : std::nullopt);
        EXPECT_FALSE(p.isConnectSuccess());
        ASSERT_FALSE(alerts.tips().empty());
        const auto tip = alerts.tips().back();
        EXPECT_EQ(tip.title, txMain("call_failed"));
        EXPECT_EQ(tip.info, txMain("call_fail_defaut"));
        EXPECT_TRUE(tip.countdown);
        EXPECT_EQ(tip.remain, 3);
        alerts.answer(AlertClickType::confirm);
        // The second answer has to do nothing, so the counts below stay at one.
        alerts.answer(AlertClickType::confirm);
        EXPECT_EQ(posted("kExitRoomSuccessNotify"), 1);
        EXPECT_EQ(commands.count("hangup"), 1);
        EXPECT_EQ(host.closed, 1);
        EXPECT_EQ(host.times.last(), QStringLiteral("00:00"));
        EXPECT_EQ(host.titles.last(), QString());
        // The page leaves the facade when the call ends, not when it is destroyed: the controller
        // still exists here.
        EXPECT_EQ(rtc.delegateCount(), 0u);
    }
}

// The limit for a call that never connects. It closes without an alert, unlike a failed answer.
TEST_F(P2PControllerTest, UnconnectedCallClosesAfterSixtySecondsOnce)
{
    P2PController& p = page();
    p.configure(incomingSetup());
    clock.advanceSeconds(59);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.closed, 0);
    // At 59 seconds connectExpire reads 0 and the page is still open; the next second closes it.
    EXPECT_EQ(p.connectExpire, 0);
    clock.advanceSeconds(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.isClosed());
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(commands.count("hangup"), 1);
    EXPECT_EQ(posted("kExitRoomSuccessNotify"), 1);
    EXPECT_TRUE(alerts.tips().empty());
    clock.advanceSeconds(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(commands.count("hangup"), 1);
    // Nothing may stay scheduled on the clock after the end, or it would fire on a closed page.
    EXPECT_EQ(clock.pendingCount(), 0);
}

// Every way to end a call is triggered twice and followed by closeCall(). Counts of one therefore
// show that a later ending does nothing after the first.
TEST_F(P2PControllerTest, EndingsRunOnceAndCallToMeetingSendsNoHangup)
{
    struct Case {
        const char* name;
        std::function<void(P2PController&)> end;
        // False only for the move to a meeting, where the page gives up its resources without
        // ending the call for the host.
        bool hangup;
    };
    const Case cases[] = {
        {"closeCall", [](P2PController& p) { p.closeCall(); }, true},
        {"logout", [](P2PController&) { rt::NotificationCenter::defaultCenter().post("logout_notify"); }, true},
        {"terminate", [](P2PController&) { rt::NotificationCenter::defaultCenter().post("app_terminal_notify"); },
         true},
        {"toMeeting", [](P2PController&) { rt::NotificationCenter::defaultCenter().post("kP2PToRoomNotify"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        posts.clear();
        host = FakeHost();
        commands.clear();
        P2PController& p = page();
        p.configure(incomingSetup());
        commands.completeAccept(CallStatusCode::success, resultInfo(new QWidget()));
        c.end(p);
        c.end(p);
        p.closeCall();
        EXPECT_TRUE(p.isClosed());
        EXPECT_FALSE(p.isClockActive());
        EXPECT_FALSE(p.isConnectTimerActive());
        if (c.hangup) {
            EXPECT_EQ(commands.count("hangup"), 1);
            EXPECT_EQ(posted("kExitRoomSuccessNotify"), 1);
            EXPECT_EQ(host.closed, 1);
            EXPECT_EQ(commands.count("video mute=1"), 1);
        } else {
            // The later closeCall() must not add a hangup either. Instead of it the resources are
            // cleared once, the host stays open and no exit notification is posted.
            EXPECT_EQ(commands.count("hangup"), 0);
            EXPECT_EQ(commands.count("clearP2PResource"), 1);
            EXPECT_EQ(posted("kExitRoomSuccessNotify"), 0);
            EXPECT_EQ(host.closed, 0);
        }
    }
}

// A failed call result goes either to an alert or to statusCallback, never to both.
TEST_F(P2PControllerTest, CallResultsShowTheirMessageOrGoToTheStatusCallback)
{
    // The first nine codes have a text of their own; inRoom, flow, param and busy share the
    // default one.
    const std::pair<CallStatusCode, const char*> table[] = {
        {CallStatusCode::calling, "call_fail_error01"},   {CallStatusCode::offline, "call_fail_error02"},
        {CallStatusCode::upgrade, "call_fail_error03"},   {CallStatusCode::notExist, "call_fail_error04"},
        {CallStatusCode::forbidden, "call_fail_error05"}, {CallStatusCode::logout, "call_fail_error06"},
        {CallStatusCode::other, "call_fail_error07"},     {CallStatusCode::verConflictH, "xmpp_ver_p2p_H"},
        {CallStatusCode::verConflictL, "xmpp_ver_p2p_L"}, {CallStatusCode::inRoom, "call_fail_defaut"},
        {CallStatusCode::flow, "call_fail_defaut"},       {CallStatusCode::param, "call_fail_defaut"},
        {CallStatusCode::busy, "call_fail_defaut"},
    };
    // One page takes all the codes in turn, which works because a failure leaves it open until its
    // alert is answered.
    P2PController& p = page();
    for (const auto& [code, key] : table) {
        // Raised from a worker thread, as the facade does.
        rtc.notify([code = code](RTCClientProtocol& d) { d.didCallResult(code, {}); });
        QCoreApplication::processEvents();
        ASSERT_FALSE(alerts.tips().empty());
        EXPECT_EQ(alerts.tips().back().title, txMain("call_failed"));
        EXPECT_EQ(alerts.tips().back().info, txMain(key));
        EXPECT_FALSE(p.isClosed());
    }
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(p.isClosed());
    // Thirteen failures were shown, yet the one answer gives one hangup.
    EXPECT_EQ(commands.count("hangup"), 1);

    // With the owner's callback nothing is shown here.
    controller.reset();
    // The alerts of the first half are still recorded, so the check compares counts instead of
    // expecting an empty list.
    const auto before = alerts.tips().size();
    P2PController& placed = page();
    std::vector<std::pair<CallStatusCode, QVariantMap>> got;
    placed.statusCallback = [&](CallStatusCode c, const std::optional<QVariantMap>& m) {
        got.emplace_back(c, m.value_or(QVariantMap()));
    };
    QVariantMap info{{QStringLiteral("k"), 1}};
    placed.didCallResult(CallStatusCode::busy, info);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, CallStatusCode::busy);
    EXPECT_EQ(got[0].second, info);
    EXPECT_EQ(alerts.tips().size(), before);

    // Success without dictionary: a fresh own preview, the peer and sid kept.
    placed.statusCallback = nullptr;
    placed.sessionId = QStringLiteral("keep");
    // The braces make an empty optional, not an empty map. For a placed call this still counts as
    // success, whereas an accept without a dictionary fails.
    placed.didCallResult(CallStatusCode::success, {});
    ASSERT_TRUE(placed.localView());
    EXPECT_EQ(placed.localView()->parentWidget(), placed.largeScreen);
    EXPECT_EQ(placed.sessionId, QStringLiteral("keep"));
    EXPECT_EQ(placed.remoteView(), nullptr);
}

// A close request is refused while the call runs and raises a question instead. Once the call has
// ended, the same request is granted.
TEST_F(P2PControllerTest, ClosingByHandAsksFirst)
{
    P2PController& p = page();
    p.configure(incomingSetup());
    EXPECT_FALSE(p.windowShouldClose());
    auto tip = alerts.tips().back();
    EXPECT_EQ(tip.title, txMain("call_terminate_title"));
    EXPECT_EQ(tip.cancel, txMain("cancel"));
    EXPECT_TRUE(tip.countdown);
    alerts.answer(AlertClickType::cancel);
    EXPECT_FALSE(p.isClosed());
    // Unanswered: the count-down confirms.
    EXPECT_FALSE(p.windowShouldClose());
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(p.isClosed());
    EXPECT_EQ(commands.count("hangup"), 1);
    EXPECT_TRUE(p.windowShouldClose());

    // The quit button asks without a count-down.
    controller.reset();
    page().clickQuit();
    tip = alerts.tips().back();
    EXPECT_FALSE(tip.countdown);
    EXPECT_EQ(tip.confirm, txMain("confirm"));
}

// Walks through the four combinations of the peer's camera and microphone, then swaps the panes
// and collapses the small one.
TEST_F(P2PControllerTest, PanesFollowBansAndSwap)
{
    P2PController& p = page();
    p.resize(950, 590);
    p.configure(incomingSetup());
    commands.completeAccept(CallStatusCode::success, resultInfo(new QWidget()));
    // Peer large: camera off, microphone on -> placeholder with "icon_mic".
    struct Row {
        bool closeVideo, closeMic;
        // What should be showing: the placeholder when the camera is off, the name bar when it is
        // on. The microphone glyph appears only in the one of the two that shows, and only while
        // the microphone is on.
        bool placeholder, nameBar, glyphBar, glyphPlaceholder;
        const char* icon;
    };
    const Row rows[] = {
        {true, false, true, false, false, true, "icon_mic"},
        {false, false, false, true, true, false, "icon_mic"},
        {false, true, false, true, false, false, "icon_mic_mute"},
        {true, true, true, false, false, false, "icon_mic_mute"},
    };
    for (const Row& r : rows) {
        p.updateRemoteMediaUI(r.closeVideo, r.closeMic);
        // isHidden() reads the widget's own flag. isVisible() would also need every parent to be
        // on screen, and this test does not show the page.
        EXPECT_EQ(!p.largeHeaderNoVideo->isHidden(), r.placeholder);
        EXPECT_EQ(!p.largeContainer->isHidden(), r.nameBar);
        EXPECT_EQ(!p.largeView1->isHidden(), r.glyphBar);
        EXPECT_EQ(!p.largeView2->isHidden(), r.glyphPlaceholder);
        EXPECT_EQ(P2PController::imageName(p.largeMicNoVideo), QString::fromLatin1(r.icon));
        EXPECT_EQ(p.largeNameNoVideo->text(), QStringLiteral("Lin"));
        EXPECT_EQ(p.remoteView()->isHidden(), r.closeVideo);
    }
    // Swap twice brings the panes back; no swap while the peer shares.
    QWidget* remote = p.remoteView();
    p.swapPanes();
    EXPECT_TRUE(p.isLocalLarge());
    EXPECT_EQ(remote->parentWidget(), p.smallScreen);
    EXPECT_EQ(p.localView()->parentWidget(), p.largeScreen);
    p.swapPanes();
    EXPECT_EQ(remote->parentWidget(), p.largeScreen);
    p.isScreenShare = true;
    p.swapPanes();
    // The swap was ignored: the peer stays large while its screen is shared.
    EXPECT_FALSE(p.isLocalLarge());

    // Collapsing the small pane keeps the hide button with "small_show".
    p.toggleSmallPane();
    EXPECT_TRUE(p.smallScreen->isHidden());
    EXPECT_FALSE(p.btnHide->isHidden());
    EXPECT_EQ(P2PController::imageName(p.btnHide), QStringLiteral("small_show"));
    p.toggleSmallPane();
    EXPECT_FALSE(p.smallScreen->isHidden());
    EXPECT_TRUE(p.btnHide->isHidden());
    EXPECT_EQ(P2PController::imageName(p.btnHide), QStringLiteral("small_hide"));
}

TEST_F(P2PControllerTest, ZoomFitsTheSharedScreenAndKeepsRangeUntilSetUp)
{
    P2PController& p = page();
    p.resize(950, 620);
    p.show();
    // Lets the layout settle, as the zoom is computed from the real size of the viewport.
    QCoreApplication::processEvents();
    // Without a zoom set-up the range stays 1.0.
    p.setMagnification(0);
    EXPECT_EQ(p.scrollView->magnification(), 1.0);
    EXPECT_FALSE(p.scrollView->isScrollingEnabled);
    p.isScreenShare = true;
    p.remoteSize = QSizeF(1920, 1080);
    // The arguments are minimum, maximum and the wanted zoom, where 0 asks for the fit. The
    // viewport of 950×560 gives 950 / 1920 = 0.495 and 560 / 1080 = 0.519; the smaller one is
    // raised to the minimum of 0.5.
    p.setupZoom(0.5, 3.0, 0);
    EXPECT_EQ(p.scrollView->viewport()->size(), QSize(950, 560));
    // Fit is the width ratio here, clamped to the minimum 0.5.
    EXPECT_NEAR(p.scrollView->magnification(), 0.5, 1e-9);
    p.setMagnification(2.0);
    EXPECT_NEAR(p.scrollView->magnification(), 2.0, 1e-9);
    EXPECT_TRUE(p.scrollView->isScrollingEnabled);
}

// Checks the order inside openAnsweredCall(): the page is handed to its owner first, and only then
// is the call accepted.
TEST_F(P2PControllerTest, AnsweredPageFromTheApplicationIsInstalledThenAnswered)
{
    CallUi::CallPage page;
    page.contactItem.name = QStringLiteral("Lin");
    page.callType = CallType::incoming;
    page.banVideo = false;
    page.banMic = true;
    page.remoteBanVideo = true;
    page.title = QStringLiteral("waiting");
    P2PController::Services s;
    s.rtc = &rtc;
    s.commands = &commands;
    s.audio = &audioDevices;
    s.alerts = &alerts;
    s.host = &host;
    QStringList order;
    std::shared_ptr<CallPage> installed;
    auto controller = P2PController::openAnsweredCall(s, page, [&](std::shared_ptr<CallPage> p) {
        installed = std::move(p);
        // Records how many accepts had been sent at this moment, so "install0" means none yet.
        order << QStringLiteral("install") + QString::number(commands.count("accept"));
    });
    EXPECT_EQ(order, QStringList({"install0"}));
    // Both pointers lead to the same object, seen once as the controller and once through its
    // CallPage base.
    EXPECT_EQ(installed.get(), static_cast<CallPage*>(controller.get()));
    EXPECT_EQ(commands.count("accept"), 1);
    EXPECT_FALSE(controller->banVideo());
    EXPECT_TRUE(controller->banMic());
    // A title supplied with the page takes the place of the usual waiting text.
    EXPECT_EQ(host.titles.last(), QStringLiteral("waiting"));
    EXPECT_EQ(controller->remoteName, QStringLiteral("Lin"));
    // A page without a name reads "unknow".
    controller->contactItem = ContactItem();
    controller->setupRemoteName();
    EXPECT_EQ(controller->remoteName, txMain("unknow"));
    // The page has two owners here, the installed pointer and the controller. Both have to let go,
    // and the deferred deletes have to run, before it is gone.
    QPointer<P2PController> alive(controller.get());
    installed.reset();
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

// No answer is given in this test, so the labels are checked in the waiting state, for both call
// directions.
TEST_F(P2PControllerTest, TheOwnPreviewCarriesTheOwnNameWhileTheCallWaits)
{
    auto& cache = AppDataCache::shared();
    auto me = std::make_shared<UserItem>();
    me->nickName = QStringLiteral("Me");
    cache.userSubject.accept(me);
    for (CallType type : {CallType::incoming, CallType::call}) {
        std::unique_ptr<P2PController> p = makePage();
        p->resize(950, 590);
        P2PController::CallSetup s = incomingSetup();
        s.callType = type;
        p->configure(s);
        // The own label is the one in the pane that holds the preview, so it is chosen by
        // isLocalLarge().
        const QLabel* own = p->isLocalLarge() ? p->largeName : p->smallName;
        EXPECT_EQ(own->text(), QStringLiteral("Me")) << int(type);
        EXPECT_EQ((p->isLocalLarge() ? p->smallName : p->largeName)->text(), QStringLiteral("Lin")) << int(type);
        // A changed name reaches the waiting page too.
        auto renamed = std::make_shared<UserItem>(*me);
        // The change is made on a copy, because "me" is put back for the second round. The label
        // is checked after the cache holds the new name and the notification has been posted.
        renamed->nickName = QStringLiteral("Me2");
        cache.userSubject.accept(renamed);
        rt::NotificationCenter::defaultCenter().post(QStringLiteral("nickname_change_notify"));
        EXPECT_EQ(own->text(), QStringLiteral("Me2")) << int(type);
        cache.userSubject.accept(me);
    }
    // The cache is shared by the whole process; emptying it keeps the name out of later tests.
    cache.userSubject.accept(nullptr);
}

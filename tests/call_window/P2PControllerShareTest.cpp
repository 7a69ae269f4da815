// The own share during a call and the statistics of the call (offscreen,
// events raised from a worker thread, manual clock).

#include "CallWindowFakes.h"

#include "call_window/CallShareWindows.h"
#include "sharing/ShareMenuWindowController.h"
#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTableWidget>

#include <thread>

using namespace cwtest;

namespace {

// Goes through the same localizer the page uses, so the expected texts follow the key and not one
// language's wording.
QString txShare(const char* key) { return l10n::text(QString::fromLatin1(key)); }

// A picked window as the share picker would hand it over. Each call makes a new object, so two
// models with the same winID are equal only by that id. The pid matters: with a real one the tests
// expect the owning application to be activated, with 0 they expect nothing.
ShareWindowViewModelPtr windowVM(std::int32_t winID, std::int32_t pid, QRectF frame)
{
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->winID = winID;
    vm->pid = pid;
    vm->winFrame = frame;
    vm->winName = QStringLiteral("Editor");
    return vm;
}

// The counterpart for a whole screen. The pid keeps its default, which the start command below
// prints as 0.
ShareWindowViewModelPtr screenVM()
{
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->isScreen = true;
    vm->winID = 1;
    return vm;
}

// Only type, number and bps are set. Everything else keeps its default, which is where the empty
// and zero fields in the expected report come from.
MediaInfo statsRow(const char* type, const char* number)
{
    MediaInfo m;
    m.type = QString::fromLatin1(type);
    m.number = QString::fromLatin1(number);
    m.bps = QStringLiteral("12");
    return m;
}

} // namespace

// Adds a real top-level widget to the fakes of CallFixture, because the share code hides, shows
// and leaves full screen on the window that holds the page.
class P2PControllerShareTest : public ::testing::Test, public CallFixture {
protected:
    void SetUp() override
    {
        callWindow.resize(950, 620);
        callWindow.show();
        // Set before any test body runs, and so before page() is first called. The host keeps only
        // the address; the fixture owns the widget.
        host.window = &callWindow;
    }

    // Brings the page to a connected incoming call with camera and microphone on. Tests rely on
    // those two values later, for instance when the camera command returns at the end of a share.
    P2PController& connected()
    {
        P2PController& p = page();
        P2PController::CallSetup s;
        s.contact.name = QStringLiteral("Lin");
        s.contact.num = QStringLiteral("8002");
        s.callType = CallType::incoming;
        s.camera = true;
        s.microphone = true;
        p.configure(s);
        // The dictionary has to be there: an accept that succeeds without one is treated as a
        // failed call. It carries only a sid, so this call has no remote view.
        commands.completeAccept(CallStatusCode::success, QVariantMap{{QStringLiteral("sid"), QStringLiteral("s1")}});
        // Drops the accept and the device commands of the connect, so that a test can compare the
        // complete command list of its own steps.
        commands.clear();
        return p;
    }
    // Raises a facade callback from another thread and returns only when the page has handled it
    // on the test's thread.
    template <class Fn>
    void raise(Fn fn)
    {
        // The join comes before the events are processed. Whatever the callback queued for the
        // main thread is then already in the queue, and the single processEvents() below delivers
        // it.
        std::thread([this, fn] { rtc.notify(fn); }).join();
        QCoreApplication::processEvents();
    }
    // A share needs both steps: the request stores the model, and the connect status then brings
    // up the bar and the border. The two flags are system audio and fluency.
    void shareStarted(P2PController& p, const ShareWindowViewModelPtr& vm)
    {
        p.showShareWindow(vm, false, false);
        raise([](RTCClientProtocol& d) { d.didShareStatus(ScreenShareCode::connectSuccess); });
    }

    QWidget callWindow;
};

// Ticks with rows are counted and ticks without rows are not. A report goes out on counts 2 and
// 12, so ten counted ticks lie between them.
TEST_F(P2PControllerShareTest, StatisticsReportOnTheSecondNonEmptyTickAndRelabelledTables)
{
    // The own number decides the relabelling: "8001-b" contains it and becomes 8001, while "x"
    // does not and is given to the peer, 8002.
    Settings::setOwnNumber(QStringLiteral("8001"));
    clock.setWallTime(QDateTime::fromSecsSinceEpoch(1700000000));
    P2PController& p = connected();
    // Without a session id the report still goes out, with an empty sessionid field.
    p.sessionId.reset();
    const std::vector<MediaInfo> a{statsRow("0", "8001-a")}, b{statsRow("0", "8001-b"), statsRow("3", "x")},
        c{statsRow("1", "LocalAudio")};
    // The rows are copied into the callback, as it runs on the worker thread.
    const auto tick = [&](const std::vector<MediaInfo>& rows) {
        raise([rows](RTCClientProtocol& d) { d.didUpdateMediaStats(rows); });
    };
    tick({});
    EXPECT_EQ(p.statsCount, 0);
    tick(a);
    EXPECT_TRUE(reports.empty());
    tick(b);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, QStringLiteral("data_12358"));
    // Rows are joined by ";" and the type picks the layout: type 0 gives 6 fields, type 3 gives
    // 14. Only the rows of the second tick appear, so nothing is collected from the first.
    EXPECT_EQ(reports[0].second.at("content"), "0,8001-b,12,,0,0.000000;3,x,12,0,,,0,0,0.000000,,0.000000,0,0,0");
    EXPECT_EQ(reports[0].second.at("sessionid"), "");
    EXPECT_EQ(reports[0].second.at("createTime"), "1700000000.0");
    // The tables show the parties; the report kept the numbers as received.
    ASSERT_EQ(p.mediaInfos.size(), 2u);
    EXPECT_EQ(p.mediaInfos[0].number, QStringLiteral("8001"));
    EXPECT_EQ(p.mediaInfos[1].number, QStringLiteral("8002"));
    EXPECT_EQ(p.mediaInfos[1].nickName, QStringLiteral("Lin"));

    // The window fills from the rows already held and does not wait for the next tick.
    p.showMediaInfoWindow();
    ASSERT_TRUE(p.mediaWinVC);
    EXPECT_EQ(p.mediaWinVC->table->rowCount(), 2);
    // An empty tick clears the rows and the open table but leaves the count at 2, which is why the
    // next tick makes it 3.
    tick({});
    EXPECT_TRUE(p.mediaInfos.empty());
    EXPECT_EQ(p.mediaWinVC->table->rowCount(), 0);
    tick(c);
    EXPECT_EQ(p.statsCount, 3);
    EXPECT_EQ(reports.size(), 1u);
    // Nine more ticks take the count from 3 to 12.
    for (int i = 0; i < 9; ++i)
        tick(c);
    ASSERT_EQ(reports.size(), 2u); // the 12th
}

// Follows a screen share from the request through the connect status to the bar's stop button.
TEST_F(P2PControllerShareTest, ScreenShareShowsTheBarWithoutBorder)
{
    P2PController& p = connected();
    // A started share without a request changes nothing.
    raise([](RTCClientProtocol& d) { d.didShareStatus(ScreenShareCode::connectSuccess); });
    EXPECT_FALSE(p.shareWinVC);

    p.showShareWindow(screenVM(), true, true);
    // The command prints winID, then pid, then the screen and fluency flags.
    EXPECT_EQ(commands.calls(), QStringList{QStringLiteral("startShare 1 0 screen=1 fluency=1")});
    EXPECT_FALSE(p.shareWinVC); // the bar waits for the status
    raise([](RTCClientProtocol& d) { d.didShareStatus(ScreenShareCode::connectSuccess); });
    ASSERT_TRUE(p.shareWinVC);
    EXPECT_EQ(p.shareWinVC->contentViewController()->shareType(), ShareMenuType::p2pDesktop());
    EXPECT_TRUE(p.shareWinVC->isVisible());
    // 462 wide, centred, its bottom edge 82 below the top of a 1440×900 screen.
    const int barHeight = ShareMenuController::kHeight;
    // The left edge is (1440 - 462) / 2 = 489. The top is 82 minus the bar's height, which keeps
    // the bottom edge at 82 if the height changes.
    EXPECT_EQ(p.shareWinVC->geometry(), QRect(489, 82 - barHeight, 462, barHeight));
    EXPECT_FALSE(callWindow.isVisible());
    EXPECT_FALSE(p.borderWinVC);
    EXPECT_FALSE(p.windowSizeTimer.isActive());
    EXPECT_TRUE(desktopOps.activated.empty()); // pid 0
    ASSERT_TRUE(p.shareViewModel);
    EXPECT_TRUE(p.shareViewModel->shareVoice);
    EXPECT_TRUE(p.shareViewModel->rxFluency.value());
    ASSERT_TRUE(p.desktopToolVC);
    EXPECT_TRUE(p.desktopToolVC->selfShare);

    // Bans made in the call window reach the bar.
    p.btnMic->click();
    // The microphone was on in connected(), so one click is a ban.
    EXPECT_TRUE(p.shareViewModel->rxIsCloseMic.value());

    // The bar's stop: the share ends, the call window comes back.
    commands.clear();
    p.shareWinVC->contentViewController()->btnEnd->click();
    // The share is terminated first, then the camera is sent again in its state from before the
    // share, which is on.
    EXPECT_EQ(commands.calls(), (QStringList{QStringLiteral("terminal"), QStringLiteral("video mute=0")}));
    EXPECT_EQ(p.shareWinVM, nullptr);
    EXPECT_EQ(p.shareViewModel, nullptr);
    // A widget released with deleteLater() lives until its DeferredDelete event is handled. No
    // event loop runs here, so these events are flushed by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(p.shareWinVC);
    EXPECT_TRUE(callWindow.isVisible());
    EXPECT_FALSE(p.desktopToolVC->selfShare);
    EXPECT_FALSE(p.isClosed());
}

// Covers sharing one window and then changing it. showShareWindow() compares winIDs: the same id
// only updates the running share, another id asks for a switch that shareSwitchResult() answers.
TEST_F(P2PControllerShareTest, WindowShareBorderSameWindowAndPausedSwitch)
{
    P2PController& p = connected();
    shareStarted(p, windowVM(42, 4242, QRectF(100, 120, 800, 600)));
    EXPECT_EQ(desktopOps.activated, std::vector<std::int32_t>{4242});
    ASSERT_TRUE(p.shareWinVC);
    EXPECT_EQ(p.shareWinVC->contentViewController()->shareType(), ShareMenuType::p2pWindow(42));
    ASSERT_TRUE(p.borderWinVC);
    // 100 - 3 = 97 and 120 - 3 = 117, with 6 added to the width and to the height.
    EXPECT_EQ(p.borderWinVC->geometry(), QRect(97, 117, 806, 606)); // ± 3, no flip
    EXPECT_TRUE(p.borderWinVC->isVisible());
    EXPECT_TRUE(p.borderWinVC->testAttribute(Qt::WA_TransparentForMouseEvents) ||
                p.borderWinVC->windowFlags().testFlag(Qt::WindowTransparentForInput));

    // The same window again: no switch; fluency only when it changed.
    commands.clear();
    // A new model with the known winID 42, moved 10 to the right: the border follows to 107 and no
    // command is sent.
    p.showShareWindow(windowVM(42, 4242, QRectF(110, 120, 800, 600)), false, false);
    EXPECT_TRUE(commands.calls().isEmpty());
    EXPECT_EQ(p.borderWinVC->geometry(), QRect(107, 117, 806, 606));
    p.showShareWindow(windowVM(42, 4242, QRectF(110, 120, 800, 600)), false, true);
    EXPECT_EQ(commands.calls(), QStringList{QStringLiteral("fluency 1")});

    // Another window while paused: the switch resumes.
    commands.clear();
    p.shareWinVC->contentViewController()->btnPuase->click();
    EXPECT_EQ(commands.calls(), QStringList{QStringLiteral("puase")});
    EXPECT_TRUE(p.shareViewModel->isPuase);
    p.showShareWindow(windowVM(43, 4343, QRectF(0, 0, 600, 400)), false, true);
    // The resume=1 comes from the pause above, and the paused state is cleared with the request,
    // before any answer arrives.
    EXPECT_EQ(commands.calls().last(), QStringLiteral("switchShare 43 4343 screen=0 fluency=1 resume=1"));
    EXPECT_FALSE(p.shareViewModel->rxIsPuase.value());
    EXPECT_EQ(p.shareWinVC->contentViewController()->shareType(), ShareMenuType::p2pWindow(43));

    // A failed switch keeps the share and says so.
    raise([](RTCClientProtocol& d) { d.shareSwitchResult(false); });
    ASSERT_FALSE(alerts.tips().empty());
    EXPECT_EQ(alerts.tips().back().info, txShare("switch_share_failure"));
    ASSERT_TRUE(p.shareWinVM);
    // The model is not rolled back to 42 when the switch fails; it stays on the window last asked
    // for.
    EXPECT_EQ(p.shareWinVM->winID, 43);
    EXPECT_TRUE(p.shareWinVC);

    // Successful switches: border unless the window covers a screen.
    struct Case {
        QRectF frame;
        bool playMode;
        // The expected outcome. In play mode 1440×900 loses the border even when shifted by 10,
        // while 1200×900 keeps it. Without play mode 1420×880, 20 short each way, already counts
        // as covering the screen.
        bool border;
    };
    // Every case takes a fresh winID. A repeated one would go down the same-window path and ask
    // for no switch.
    std::int32_t next = 44;
    for (const Case& c : {Case{QRectF(0, 0, 600, 400), false, true}, Case{QRectF(0, 0, 1440, 900), true, false},
                          Case{QRectF(10, 10, 1440, 900), true, false}, Case{QRectF(0, 0, 1200, 900), true, true},
                          Case{QRectF(4, 0, 1420, 880), false, false}}) {
        auto vm = windowVM(next++, 4343, c.frame);
        vm->isPlaySwitchMode = c.playMode;
        p.showShareWindow(vm, false, true);
        raise([](RTCClientProtocol& d) { d.shareSwitchResult(true); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(bool(p.borderWinVC), c.border) << c.frame.x() << " " << c.frame.width();
    }
    EXPECT_EQ(desktopOps.activated.back(), 4343);

    // A switch this page did not ask for (a meeting's or the home window's,
    // answered to every listener) changes nothing here.
    const auto tips = alerts.tips().size();
    // The last request has been answered, so none is open. Sizes are compared because both lists
    // still hold the entries of the earlier steps.
    const auto activations = desktopOps.activated.size();
    raise([](RTCClientProtocol& d) { d.shareSwitchResult(false); });
    raise([](RTCClientProtocol& d) { d.shareSwitchResult(true); });
    EXPECT_EQ(alerts.tips().size(), tips);
    EXPECT_EQ(desktopOps.activated.size(), activations);
}

// A failure and a closed window are announced first, and the share ends only when the notice is
// answered. In each case only the share ends, not the call.
TEST_F(P2PControllerShareTest, FailuresAndEndNotifications)
{
    P2PController& p = connected();
    // Another screen's share (a meeting's or the home window's) is reported
    // here too: without a share of its own the call page does nothing.
    for (const ScreenShareCode code : {ScreenShareCode::captureSuccess, ScreenShareCode::captureError,
                                       ScreenShareCode::connectSuccess, ScreenShareCode::connectError})
        raise([code](RTCClientProtocol& d) { d.didShareStatus(code); });
    EXPECT_TRUE(alerts.tips().empty());
    EXPECT_FALSE(p.shareWinVC);
    EXPECT_FALSE(p.isClosed());

    p.showShareWindow(windowVM(42, 0, QRectF(100, 100, 400, 300)), false, false);
    raise([](RTCClientProtocol& d) { d.didShareStatus(ScreenShareCode::captureError); });
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips()[0].title, std::nullopt);
    EXPECT_EQ(alerts.tips()[0].info, txShare("share_failure"));
    EXPECT_TRUE(p.shareWinVM); // until answered (or the count-down ends)
    commands.clear();
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(commands.calls().contains(QStringLiteral("terminal")));
    EXPECT_FALSE(p.shareWinVM);
    EXPECT_FALSE(p.isClosed());
    EXPECT_EQ(commands.count(QStringLiteral("hangup")), 0);

    auto& center = rt::NotificationCenter::defaultCenter();
    // No share: the notification does nothing.
    center.post(QStringLiteral("k_End_Share"));
    EXPECT_EQ(alerts.tips().size(), 1u);

    // Without a reason: at once.
    shareStarted(p, windowVM(42, 0, QRectF(100, 100, 400, 300)));
    ASSERT_TRUE(p.borderWinVC);
    // post() runs the handler before it returns, so the model is gone on the next line; the bar
    // and border need the deferred deletes.
    center.post(QStringLiteral("k_End_Share"), {}, {{QStringLiteral("shareEndReason"), QStringLiteral("other")}});
    EXPECT_FALSE(p.shareWinVM);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(p.borderWinVC);
    EXPECT_FALSE(p.shareWinVC);

    // The window closed: after the notice.
    shareStarted(p, windowVM(42, 0, QRectF(100, 100, 400, 300)));
    center.post(QStringLiteral("k_End_Share"), {},
                {{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
    ASSERT_EQ(alerts.tips().size(), 2u);
    EXPECT_EQ(alerts.tips()[1].title, txShare("share_end_title"));
    EXPECT_EQ(alerts.tips()[1].info, txShare("share_window_close"));
    EXPECT_TRUE(alerts.tips()[1].countdown);
    EXPECT_TRUE(p.shareWinVM);
    alerts.answer(AlertClickType::confirm);
    EXPECT_FALSE(p.shareWinVM);
}

TEST_F(P2PControllerShareTest, MultiShareKeepsTheBarAndBorder)
{
    P2PController& p = connected();
    shareStarted(p, windowVM(42, 0, QRectF(100, 100, 400, 300)));
    // Opened beforehand so that its closing by didEndShare() can be seen.
    picker.opened = true;
    multiShare = true;
    desktop.calls.clear();
    p.didEndShare();
    // The shared window stops being observed even though the bar and the border stay.
    EXPECT_TRUE(desktop.calls.contains(QStringLiteral("clearObservedState 42")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(p.shareWinVC);
    EXPECT_TRUE(p.borderWinVC);
    EXPECT_FALSE(picker.opened);
    EXPECT_FALSE(callWindow.isVisible());
    // Closing the call takes everything down.
    multiShare = false;
    p.closeCall();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(p.shareWinVC);
    EXPECT_FALSE(p.borderWinVC);
}

TEST_F(P2PControllerShareTest, BarCallbacks)
{
    P2PController& p = connected();
    shareStarted(p, windowVM(42, 0, QRectF(100, 100, 400, 300)));
    commands.clear();
    // Called through the interface the bar itself uses, not through the page's own type.
    ShareMenuProtocol& bar = p;
    // Nothing for the members, chat, annotation, camera, system audio and the rest.
    bar.didManualEndShare();
    bar.didClickMember();
    bar.didClickChat();
    bar.showWhiteboardTool();
    bar.didClickVideo(true);
    bar.didChangeShareVoice(true);
    bar.didShowShareMenu();
    bar.didHideShareMenu();
    bar.didHighShareChangeMode(SharedWindowState(42, 42, 0, QString(), QRectF(), false, false, true, false, false, {}));
    // This includes didManualEndShare(): it neither sends a command nor drops the share.
    EXPECT_TRUE(commands.calls().isEmpty());
    EXPECT_TRUE(p.shareWinVM);

    const AudioDevice speaker = audio(7, QStringLiteral("speaker7"));
    const AudioDevice mic = audio(8, QStringLiteral("mic8"));
    bar.didSelectSpeaker(speaker);
    bar.didSelectMic(mic);
    EXPECT_EQ(p.outputDevice->uid, speaker.uid);
    EXPECT_EQ(p.inputDevice->uid, mic.uid);
    bar.didStopReceiveAudio();
    EXPECT_TRUE(p.stopReceive());
    EXPECT_TRUE(p.banVoice());
    EXPECT_TRUE(p.shareViewModel->rxIsCloseVoice.value());
    // With the camera banned, choosing another one is only remembered in captureDevice. The
    // command list below has no camera entry for this step or the next.
    p.setBanVideo(true);
    bar.didSelectCamera(camera(QStringLiteral("cam2")));
    EXPECT_EQ(p.captureDevice->uniqueID, QStringLiteral("cam2"));
    // The picker has to be open for the changed fluency to reach its check boxes.
    picker.opened = true;
    bar.didChangeFluency(true);
    EXPECT_TRUE(p.shareWinVM->isFluency);
    EXPECT_EQ(picker.calls.last(), QStringLiteral("checks fluency=1 voice=0"));
    bar.didResumeShare();
    EXPECT_EQ(commands.calls(), (QStringList{QStringLiteral("speakerSwitch 7"), QStringLiteral("micSwitch 8"),
                                             QStringLiteral("receiveAudio stop=1"), QStringLiteral("fluency 1"),
                                             QStringLiteral("resume")}));
    // New share: the picker again, with the running share selected.
    picker.opened = false;
    bar.didNewShare();
    EXPECT_TRUE(picker.opened);
    EXPECT_EQ(picker.selected, p.shareWinVM);
}

// Leaving full screen takes time, so the page waits at two points: 1 s before the start command,
// and 1 s plus 0.5 s after the connect status.
TEST_F(P2PControllerShareTest, FullScreenCallWindowPaths)
{
    P2PController& p = connected();
    callWindow.showFullScreen();
    ASSERT_TRUE(callWindow.isFullScreen());
    p.btnShareScreen->click();
    ASSERT_TRUE(picker.start);
    // Plays the user's choice by calling the callback that the button click left in the picker.
    picker.start(windowVM(42, 0, QRectF(100, 100, 400, 300)), true, false);
    EXPECT_EQ(desktop.calls,
              (QStringList{QStringLiteral("clearFullscreenDic"), QStringLiteral("clearObservedState 42")}));
    EXPECT_FALSE(callWindow.isFullScreen());
    EXPECT_TRUE(commands.calls().isEmpty());
    // 999 ms and then 1 ms pin the delay to exactly one second.
    clock.advance(rt::Millis(999));
    EXPECT_TRUE(commands.calls().isEmpty());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(commands.calls(), QStringList{QStringLiteral("startShare 42 0 screen=0 fluency=0")});

    // Started from full screen: the bar after 1 s, the window hidden 0.5 s later.
    callWindow.showFullScreen();
    raise([](RTCClientProtocol& d) { d.didShareStatus(ScreenShareCode::connectSuccess); });
    // The bar is created with the status but stays hidden until the first delay has passed.
    ASSERT_TRUE(p.shareWinVC);
    EXPECT_FALSE(p.shareWinVC->isVisible());
    clock.advance(rt::Millis(1000));
    EXPECT_TRUE(p.shareWinVC->isVisible());
    EXPECT_TRUE(callWindow.isVisible());
    clock.advance(rt::Millis(500));
    EXPECT_FALSE(callWindow.isVisible());
}

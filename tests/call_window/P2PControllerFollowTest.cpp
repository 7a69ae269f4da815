// Following a shared window: the border's place and stacking, the recorder
// and desktop observations, the automatic switches and the close decision
// (offscreen, scripted states, manual clock).

#include "CallWindowFakes.h"

#include "call_window/CallShareWindows.h"
#include "runtime/NotificationCenter.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace cwtest;

namespace {

// The frame of the shared window in these tests. The border is expected 3 points outside it on
// each side, so (100, 120, 800, 600) gives a border at (97, 117, 806, 606).
const QRectF kDoc(100, 120, 800, 600);

// Builds one entry for the scripted window list. The defaults describe an ordinary visible window
// on layer 0; the order of the list is front to back, so the entry at index 0 covers those after
// it.
WindowServerWindow listed(std::int32_t id, const QString& title, QRectF frame, std::int32_t pid,
                          const QString& owner, bool onScreen = true, std::int32_t layer = 0)
{
    WindowServerWindow w;
    w.entry.windowID = id;
    w.entry.title = title;
    w.entry.frame = frame;
    w.entry.isOnScreen = onScreen;
    w.entry.windowLayer = layer;
    w.ownerPID = pid;
    w.ownerName = owner;
    return w;
}

// Builds a recorder state for window 42 of process 4242, the same pair that sharing() shares. The
// flags are positional: on screen, minimised, closed, full screen.
SharedWindowState recorded(QRectF frame, bool onScreen = true, bool minimized = false, bool closed = false,
                           bool fullscreen = false)
{
    return SharedWindowState(42, 42, 4242, QStringLiteral("Doc"), frame, onScreen, minimized, closed, fullscreen,
                             false, std::nullopt);
}

// Describes a window offered in place of the shared one, in the map form that goes under the
// "replacement" key of a desktop state. The process defaults to that of the shared window, as when
// a program opens a second window of its own.
QVariantMap info(std::int32_t id, QRectF frame, std::int32_t pid = 4242)
{
    return {{QStringLiteral("winID"), id},
            {QStringLiteral("pid"), pid},
            {QStringLiteral("title"), QStringLiteral("Slide %1").arg(id)},
            {QStringLiteral("rect"), frame}};
}

} // namespace

// Drives the page through scripted states: a test sets what the recorder, the window list or the
// desktop reports, advances the manual clock, then reads the border and the recorded switch
// commands.
class P2PControllerFollowTest : public ::testing::Test, public CallFixture {
protected:
    // Accepts an incoming call and shares window 42. The connectSuccess status starts the
    // following, so a test that uses the recorder must set useRecorder and the first states before
    // calling this.
    P2PController& sharing(const QString& owner = QStringLiteral("Editor"), QRectF frame = kDoc)
    {
        P2PController& p = page();
        P2PController::CallSetup s;
        s.contact.name = QStringLiteral("Lin");
        s.callType = CallType::incoming;
        p.configure(s);
        commands.completeAccept(CallStatusCode::success, QVariantMap{{QStringLiteral("sid"), QStringLiteral("s1")}});
        auto vm = std::make_shared<ShareWindowViewModel>();
        vm->winID = 42;
        vm->pid = 4242;
        vm->winFrame = frame;
        vm->winName = owner;
        vm->title = QStringLiteral("Doc");
        p.showShareWindow(vm, false, false);
        p.didShareStatus(ScreenShareCode::connectSuccess);
        // Drops the commands of the accept and the share start, so that switches() counts just
        // what the following itself asks for.
        commands.clear();
        return p;
    }
    // Advances in separate steps of 0.2 s, not in one jump, so the times in the tests are counted
    // in ticks: tick(5) is 1.0 s. The event loop is run once, after the last step.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            clock.advance(rt::Millis(200));
        QCoreApplication::processEvents();
    }
    // The pointer is tested first because the border window can be gone altogether, not just
    // hidden, as after a change to full screen.
    bool borderRaised(P2PController& p) { return p.borderWinVC && p.borderWinVC->isVisible(); }
    // Lists the switch commands in the order they were sent, so that index 0 is the first switch
    // since sharing() returned.
    QStringList switches() const { return commands.calls().filter(QStringLiteral("switchShare")); }
};

TEST_F(P2PControllerFollowTest, OnlyWindowSharesAreFollowed)
{
    P2PController& p = page();
    // Nothing is shared yet, so the request must leave the timer stopped. The screen share below
    // connects successfully and must leave it stopped too.
    p.startWindowSizeMonitor();
    EXPECT_FALSE(p.windowSizeTimer.isActive());
    auto vm = std::make_shared<ShareWindowViewModel>();
    vm->isScreen = true;
    p.showShareWindow(vm, false, false);
    p.didShareStatus(ScreenShareCode::connectSuccess);
    EXPECT_FALSE(p.windowSizeTimer.isActive());
}

TEST_F(P2PControllerFollowTest, RecorderPathGraceFrontmostAndHiding)
{
    useRecorder = true;
    recorder.state = recorded(kDoc);
    // "Other" comes first and overlaps the shared window, so the shared window counts as covered
    // from the start and nothing but the grace period keeps its border up.
    windowServer.windows = std::vector<WindowServerWindow>{
        listed(99, QStringLiteral("Other"), QRectF(300, 300, 700, 500), 77, QStringLiteral("Other")),
        listed(42, QStringLiteral("Doc"), kDoc, 4242, QStringLiteral("Editor"))};
    P2PController& p = sharing();
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("start 42")});
    ASSERT_TRUE(p.windowSizeTimer.isActive());
    // Covered, but within the first 1.2 s: raised.
    tick(5);
    EXPECT_TRUE(borderRaised(p));
    EXPECT_EQ(p.borderWinVC->level(), 3);
    // The sixth and seventh ticks bring the time from 1.0 s to 1.4 s, past the 1.2 s grace, so
    // being covered now hides the border.
    tick(2); // 1.4 s
    ASSERT_TRUE(p.borderWinVC);
    EXPECT_FALSE(p.borderWinVC->isVisible());
    // In front again: raised, with a fresh 0.2 s grace.
    std::swap((*windowServer.windows)[0], (*windowServer.windows)[1]);
    tick();
    EXPECT_TRUE(borderRaised(p));
    // A second start renews the grace and the tracking, keeps the timer.
    std::swap((*windowServer.windows)[0], (*windowServer.windows)[1]);
    // Keeps a handle on the timer from before the restart; that it is still active afterwards
    // shows that the restart did not stop it.
    const auto timer = p.windowSizeTimer;
    p.startWindowSizeMonitor();
    EXPECT_EQ(recorder.calls.count(QStringLiteral("start 42")), 2);
    // Covered again for 0.6 s, which is longer than the 0.2 s grace gained by coming to the front.
    // The border stays up because the restart granted the full 1.2 s anew.
    tick(3);
    EXPECT_TRUE(borderRaised(p));
    EXPECT_TRUE(timer.isActive());
    // Minimised or closed: hidden, not closed.
    for (const auto& state : {recorded(kDoc, true, true), recorded(kDoc, true, false, true), recorded(kDoc, false)}) {
        // Brings the shared window to the front so that the border is up before the state under
        // test arrives. Each pass swaps twice and so leaves the list covered, as the next pass
        // expects it.
        std::swap((*windowServer.windows)[0], (*windowServer.windows)[1]);
        recorder.state = recorded(kDoc);
        tick();
        std::swap((*windowServer.windows)[0], (*windowServer.windows)[1]);
        EXPECT_TRUE(borderRaised(p));
        recorder.state = state;
        tick();
        ASSERT_TRUE(p.borderWinVC);
        EXPECT_FALSE(p.borderWinVC->isVisible());
    }
    // The share ends: the tracking stops with the timer.
    p.didEndShare();
    EXPECT_FALSE(p.windowSizeTimer.isActive());
    EXPECT_EQ(recorder.calls.last(), QStringLiteral("stop"));
}

TEST_F(P2PControllerFollowTest, FullScreenRemovesTheBorderThroughTheTransition)
{
    useRecorder = true;
    recorder.state = recorded(kDoc);
    windowServer.windows = std::vector<WindowServerWindow>{
        listed(42, QStringLiteral("Doc"), kDoc, 4242, QStringLiteral("Editor"))};
    P2PController& p = sharing();
    tick();
    EXPECT_TRUE(borderRaised(p));
    // The last flag marks the state as full screen; the frame alone would not say so.
    recorder.state = recorded(QRectF(0, 0, 1440, 900), true, false, false, true);
    tick();
    // Qt does not carry out deleteLater() in processEvents() while no event loop is running, so
    // pending deletions are flushed here before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(p.borderWinVC);
    // Back to a window: still removed within 0.5 s, back after.
    recorder.state = recorded(kDoc);
    // Two ticks are 0.4 s, still inside the 0.5 s hold after full screen; the next two reach 0.8
    // s, when the border may return.
    tick(2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(p.borderWinVC);
    tick(2);
    EXPECT_TRUE(borderRaised(p));
    EXPECT_EQ(p.borderWinVC->geometry(), QRect(97, 117, 806, 606));
}

TEST_F(P2PControllerFollowTest, ToolbarStripKeepsTheContentRectangle)
{
    useRecorder = true;
    recorder.state = recorded(kDoc);
    windowServer.windows = std::vector<WindowServerWindow>{
        listed(42, QStringLiteral("Doc"), kDoc, 4242, QStringLiteral("Keynote"))};
    P2PController& p = sharing(QStringLiteral("Keynote"));
    tick();
    ASSERT_TRUE(p.borderWinVC);
    // The recorder now reports a strip of 1440 by 110 for the same window. Taking it as the
    // content would shrink the border to the strip, so the border and the last stable rectangle
    // must both stay with the document.
    recorder.state = recorded(QRectF(0, 0, 1440, 110)); // the program's top strip
    tick();
    ASSERT_TRUE(p.borderWinVC);
    EXPECT_EQ(p.borderWinVC->geometry(), QRect(97, 117, 806, 606));
    EXPECT_EQ(p.lastStableObservedContentRect, kDoc);
}

TEST_F(P2PControllerFollowTest, LogDropsOnlyConsecutiveRepeats)
{
    P2PController& p = page();
    testsupport::LogLines log;
    // The key is compared with the previous one, not with all earlier ones: of A, A, B, A just the
    // second A is dropped, which leaves three lines.
    for (const char* key : {"A", "A", "B", "A"})
        p.logObservedWindowState(QStringLiteral("state ") + QString::fromLatin1(key), QString::fromLatin1(key));
    EXPECT_EQ(log.count(QStringLiteral("😁😁😁-----state ")), 3);
}

TEST_F(P2PControllerFollowTest, FrontmostTable)
{
    P2PController& p = sharing(QStringLiteral("Google Chrome"));
    const QRectF big(0, 0, 400, 400);
    struct Case {
        std::vector<WindowServerWindow> list;
        bool frontmost;
    };
    // The list is read from the front, and the first entry that is not skipped decides. In the
    // second case six entries are passed over before window 42 is reached; in the third, window 99
    // stands in front and settles it as false.
    const std::vector<Case> cases{
        {{listed(42, QStringLiteral("Doc"), big, 4242, QStringLiteral("Google Chrome"))}, true},
        // Skipped: off screen, "dock", untitled, another layer, no owner, too small.
        {{listed(7, QStringLiteral("x"), big, 1, QStringLiteral("A"), false),
          listed(8, QStringLiteral("Dock"), big, 1, QStringLiteral("A")),
          listed(9, QString(), big, 1, QStringLiteral("A")),
          listed(10, QStringLiteral("x"), big, 1, QStringLiteral("A"), true, 3),
          listed(11, QStringLiteral("x"), big, 1, QString()),
          listed(12, QStringLiteral("x"), QRectF(0, 0, 400, 150), 1, QStringLiteral("A")),
          listed(42, QStringLiteral("Doc"), big, 4242, QStringLiteral("Google Chrome"))},
         true},
        {{listed(99, QStringLiteral("Other"), big, 77, QStringLiteral("Other")),
          listed(42, QStringLiteral("Doc"), big, 4242, QStringLiteral("Google Chrome"))},
         false},
        // Another window of the shared (special) application: only a chrome owner counts.
        {{listed(43, QStringLiteral("Popup"), big, 4242, QStringLiteral("Google Chrome"))}, true},
        {{listed(43, QStringLiteral("Popup"), big, 4242, QStringLiteral("Keynote Helper"))}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        windowServer.windows = cases[i].list;
        EXPECT_EQ(p.isObservedWindowFrontmost(42), cases[i].frontmost) << i;
    }
    // With no window list to read, the answer is false and not a guess that the window is in
    // front.
    windowServer.windows.reset();
    EXPECT_FALSE(p.isObservedWindowFrontmost(42));
}

TEST_F(P2PControllerFollowTest, PresentationSwitchesAndRestore)
{
    P2PController& p = sharing(QStringLiteral("Keynote"));
    const QRectF full(0, 0, 1440, 900);
    // The state of the shared window before the show; the later maps are copies of it with single
    // keys added or replaced.
    QVariantMap base{{QStringLiteral("rect"), kDoc},
                     {QStringLiteral("isOnScreen"), true},
                     {QStringLiteral("isSpecialApp"), true},
                     {QStringLiteral("activeWindowID"), 42}};
    // The slide show replaces the shared window with a full-screen one.
    QVariantMap toSlides = base;
    toSlides.insert(QStringLiteral("sourceIsFullscreen"), true);
    toSlides.insert(QStringLiteral("replacementIsOnScreen"), true);
    toSlides.insert(QStringLiteral("replacementIsFullscreen"), true);
    toSlides.insert(QStringLiteral("replacement"), info(50, full));
    toSlides.insert(QStringLiteral("mode"), QStringLiteral("replacement_fullscreen"));
    desktop.states = {toSlides};
    tick();
    ASSERT_EQ(switches().size(), 1);
    // The switch names the replacement's window and process, 50 and 4242, and remains a window
    // share, hence screen=0.
    EXPECT_EQ(switches()[0], QStringLiteral("switchShare 50 4242 screen=0 fluency=0 resume=0"));
    ASSERT_TRUE(p.shareWinVM);
    EXPECT_TRUE(p.shareWinVM->isPlaySwitchMode);
    // The window shared before the show is remembered for the way back. It is not put in the
    // visited set, which holds the windows the show has used.
    ASSERT_TRUE(p.desktopObservedPresentationRestoreVM);
    EXPECT_EQ(p.desktopObservedPresentationRestoreVM->winID, 42);
    EXPECT_EQ(p.desktopObservedPresentationVisitedWindowIDs, std::set<std::int32_t>{50});
    p.shareSwitchResult(true); // restarts the monitor

    // A second presentation window is taken; a visited one is not taken again.
    QVariantMap second = toSlides;
    // The share now names window 50, so the state describes 50 as the source and offers 51. The
    // remembered window must remain 42, as the restore further down shows.
    second.insert(QStringLiteral("rect"), full);
    second.insert(QStringLiteral("activeWindowID"), 50);
    second.insert(QStringLiteral("mode"), QString());
    second.insert(QStringLiteral("replacement"), info(51, full));
    desktop.states = {second};
    tick();
    ASSERT_EQ(switches().size(), 2);
    EXPECT_TRUE(switches()[1].startsWith(QStringLiteral("switchShare 51 ")));
    EXPECT_EQ(p.desktopObservedPresentationVisitedWindowIDs, (std::set<std::int32_t>{50, 51}));
    p.shareSwitchResult(true);
    second.insert(QStringLiteral("activeWindowID"), 51);
    second.insert(QStringLiteral("replacement"), info(50, full));
    desktop.states = {second};
    // Window 50 is offered while 51 is shared. Without the visited set the share could swing
    // between the two for as long as both are reported; over three ticks no third switch may be
    // sent.
    tick(3);
    EXPECT_EQ(switches().size(), 2);

    // The show ends within 20 s and the remembered window is on screen: back to it.
    desktop.frames[42] = {{QStringLiteral("rect"), kDoc}, {QStringLiteral("isOnScreen"), true}};
    // Window 51 has left the screen. The state offers no replacement, so the target of the switch
    // comes from the remembered window, whose presence is looked up in desktop.frames.
    QVariantMap ended{{QStringLiteral("rect"), full},
                      {QStringLiteral("isOnScreen"), false},
                      {QStringLiteral("isSpecialApp"), true},
                      {QStringLiteral("mode"), QStringLiteral("source_hidden")}};
    desktop.states = {ended};
    tick();
    ASSERT_EQ(switches().size(), 3);
    EXPECT_TRUE(switches()[2].startsWith(QStringLiteral("switchShare 42 4242 ")));
    // The key of a restore names the window left and the window returned to, here 51 and 42. The
    // remembered window is then cleared, so the same show cannot trigger a second restore.
    EXPECT_EQ(p.desktopObservedCaptureSwitchKey, QStringLiteral("restore:51->42"));
    EXPECT_FALSE(p.desktopObservedPresentationRestoreVM);
    EXPECT_FALSE(p.shareWinVM->isPlaySwitchMode);
    EXPECT_EQ(p.shareWinVM->winFrame, kDoc);
    p.shareSwitchResult(true);

    // A close seen right after the restore is held back.
    desktop.family = false;
    QVariantMap gone{{QStringLiteral("rect"), kDoc},
                     {QStringLiteral("isOnScreen"), false},
                     {QStringLiteral("activeWindowID"), -1},
                     {QStringLiteral("mode"), QStringLiteral("missing")}};
    desktop.states = {gone};
    int ends = 0;
    // Declared after the counter that the callback writes to, so it is destroyed first and the
    // observer does not outlive the counter.
    rx::DisposeBag watch;
    rt::NotificationCenter::defaultCenter()
        .observe(QStringLiteral("k_End_Share"), nullptr, [&](const rt::Notification&) { ++ends; })
        .disposed(watch);
    tick();
    EXPECT_EQ(ends, 0);
    // After the 1.5 s hold: closed once, the timer stopped, the share ended after the notice.
    clock.advance(rt::Millis(1500));
    // Runs what the clock step has queued before the notifications are counted. The five ticks
    // further down then add a whole second, to show that the end is announced once and not on each
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(p.windowSizeTimer.isActive());
    tick(5);
    EXPECT_EQ(ends, 1);
    ASSERT_FALSE(alerts.tips().empty());
    alerts.answer(AlertClickType::confirm);
    EXPECT_FALSE(p.shareWinVM);
}

TEST_F(P2PControllerFollowTest, NoRestoreAfterTwentySeconds)
{
    P2PController& p = sharing(QStringLiteral("Keynote"));
    const QRectF full(0, 0, 1440, 900);
    // This state has no "mode" and no active window: the full-screen flags and the replacement are
    // enough for the switch to 50.
    desktop.states = {{{QStringLiteral("rect"), kDoc},
                       {QStringLiteral("isOnScreen"), true},
                       {QStringLiteral("isSpecialApp"), true},
                       {QStringLiteral("sourceIsFullscreen"), true},
                       {QStringLiteral("replacementIsOnScreen"), true},
                       {QStringLiteral("replacementIsFullscreen"), true},
                       {QStringLiteral("replacement"), info(50, full)}}};
    tick();
    ASSERT_EQ(switches().size(), 1);
    p.shareSwitchResult(true);
    // The remembered window is on screen, so its absence is not what keeps the share from
    // returning to it.
    desktop.frames[42] = {{QStringLiteral("rect"), kDoc}, {QStringLiteral("isOnScreen"), true}};
    desktop.states = {{{QStringLiteral("rect"), full},
                       {QStringLiteral("isOnScreen"), true},
                       {QStringLiteral("activeWindowID"), 50}}};
    // The show is still reported while the 20 s pass. Its window goes missing only afterwards, so
    // the first read without it comes 20.2 s after the switch, too late for a restore.
    clock.advance(rt::Millis(20000));
    desktop.states = {{{QStringLiteral("rect"), full},
                       {QStringLiteral("isOnScreen"), false},
                       {QStringLiteral("mode"), QStringLiteral("missing")}}};
    tick(3);
    EXPECT_EQ(switches().size(), 1);
    EXPECT_TRUE(p.shareWinVM->isPlaySwitchMode);
}

TEST_F(P2PControllerFollowTest, ActiveReplacementOncePerKeyAndMissingFields)
{
    P2PController& p = sharing();
    const QRectF other(200, 200, 600, 500);
    // Without "rect" nothing happens, not even the following.
    ASSERT_TRUE(p.borderWinVC);
    // Moves the border to a spot that following would not choose. If it is still at (5, 5) after
    // the tick, the state was dropped before the border was placed.
    p.borderWinVC->move(5, 5);
    desktop.states = {{{QStringLiteral("isOnScreen"), true}, {QStringLiteral("activeWindowID"), 60}}};
    tick();
    EXPECT_TRUE(switches().isEmpty());
    EXPECT_FALSE(desktop.calls.contains(QStringLiteral("family 4242")));
    EXPECT_EQ(p.borderWinVC->pos(), QPoint(5, 5));

    QVariantMap active{{QStringLiteral("rect"), other},
                       {QStringLiteral("isOnScreen"), true},
                       {QStringLiteral("activeWindowID"), 60},
                       {QStringLiteral("replacement"), info(60, other)}};
    desktop.states = {active};
    // The switch puts a new model in shareWinVM, so the one for window 42 is kept to set up the
    // same decision again.
    const ShareWindowViewModelPtr original = p.shareWinVM;
    tick();
    ASSERT_EQ(switches().size(), 1);
    EXPECT_TRUE(switches()[0].startsWith(QStringLiteral("switchShare 60 4242 ")));
    EXPECT_FALSE(p.shareWinVM->isPlaySwitchMode);
    // The key joins source, target, play mode and reason. Repeats are recognised by it, so a
    // change in one of these makes a different decision.
    EXPECT_EQ(p.desktopObservedCaptureSwitchKey, QStringLiteral("42->60|play:false|reason:active_replacement"));
    // The same decision again within 1.5 s (the share still names 42): once only.
    p.shareWinVM = original;
    p.shareSwitchResult(true);
    tick();
    EXPECT_EQ(switches().size(), 1);
    // The share still names 42, because the repeat was suppressed. With the tick before, 1.7 s
    // have passed since the first switch, so the same key is accepted again and the count becomes
    // 2.
    clock.advance(rt::Millis(1500));
    EXPECT_EQ(switches().size(), 2);
}

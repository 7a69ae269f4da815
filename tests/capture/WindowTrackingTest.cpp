// Window geometry, lookups, the picker's filter, content monitoring and the
// delayed close confirmation, on fake screens and fake content.

#include "CaptureFakes.h"

#include "capture/ScreenRecorder.h"
#include "capture/ShareableWindowFilter.h"
#include "capture/WindowGeometry.h"

#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

#include <condition_variable>
#include <unistd.h>

using namespace capturetest;
namespace G = WindowGeometry;

namespace {

// Builds a window that is on screen and belongs to process 100 unless told otherwise, so each row
// of a test spells out just what matters to it. The application's first field is the lower-cased
// name.
ShareableWindow appWindow(std::uint32_t id, QString app, QString title, QRectF frame, std::int32_t pid = 100)
{
    ShareableWindow w;
    w.windowID = id;
    w.title = std::move(title);
    w.frame = frame;
    // A null name leaves the window without an application, while an empty one gives it an
    // application with an empty name. The filter test needs both cases: window 13 passes "" and
    // window 14 passes QString().
    if (!app.isNull())
        w.owningApplication = ShareableApplication{app.toLower(), app, pid};
    w.isOnScreen = true;
    return w;
}

} // namespace

TEST(WindowGeometryTest, BestScreenAndScreenMatches)
{
    // With no screen known, each of these questions must answer no, or give no frame, instead of
    // reading a first screen that is not there.
    const G::Screens none;
    const QRectF r(10, 10, 500, 400);
    EXPECT_FALSE(G::bestScreenFrame(none, r));
    EXPECT_FALSE(G::frameMatchesAnyScreen(none, r));
    EXPECT_FALSE(G::frameFillsBestScreen(none, r));
    EXPECT_FALSE(G::isTopStripFrame(none, QRectF(0, 0, 1900, 100)));
    EXPECT_FALSE(G::isAuxiliaryWindowFrame(none, QRectF(0, 0, 100, 100), r));

    const G::Screens two{QRectF(0, 0, 1000, 800), QRectF(1000, 0, 1000, 800)};
    // A frame that touches no screen still gets an answer: the first screen stands in.
    EXPECT_EQ(G::bestScreenFrame(two, QRectF(5000, 0, 100, 100)), two[0]); // off every screen
    EXPECT_EQ(G::bestScreenFrame(two, QRectF(900, 0, 200, 100)), two[0]);  // a tie
    // The frame spans x 950 to 1150, so 50 points lie on the first screen and 150 on the second.
    // In the tie above, 900 to 1100 puts 100 on each and the earlier screen wins.
    EXPECT_EQ(G::bestScreenFrame(two, QRectF(950, 0, 200, 100)), two[1]);
    // The ranges 0 to 10 and 20 to 30 lie apart; a plain end minus start would give -10, so the
    // result has to be held at zero.
    EXPECT_DOUBLE_EQ(G::horizontalOverlap(QRectF(0, 0, 10, 1), QRectF(20, 0, 10, 1)), 0);

    // Matching takes an origin less than 4 off and a size less than 8 off, both limits excluded.
    // Filling is stricter: 2 off still counts, 2.5 does not. It compares origin and size, not the
    // far edges: the frame at y 2 with height 802 ends at 804, 4 past the screen, and still fills
    // it.
    const struct {
        QRectF r;
        bool matches;
        bool fills;
    } cases[] = {
        {{1000, 0, 1000, 800}, true, true},
        {{1004, 0, 1000, 800}, false, false},   // 4 off the origin
        {{1003.9, 3.9, 1000, 800}, true, false},
        {{1000, 0, 1008, 800}, false, false},   // 8 off the size
        {{1000, 0, 1007, 793}, true, false},
        {{1002, 2, 998, 802}, true, true},      // 2 off on every side
        {{1002.5, 0, 1000, 800}, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(G::frameMatchesAnyScreen(two, c.r), c.matches) << G::rectString(c.r).toStdString();
        EXPECT_EQ(G::frameFillsBestScreen(two, c.r), c.fills) << G::rectString(c.r).toStdString();
    }
}

TEST(WindowGeometryTest, StripsPanelsAndPopups)
{
    const G::Screens screen{QRectF(0, 0, 1512, 982)};
    EXPECT_TRUE(G::isTopStripFrame(screen, QRectF(0, 0, 700, 200)));
    EXPECT_FALSE(G::isTopStripFrame(screen, QRectF(0, 200, 700, 200)));  // more than 120 below the top
    EXPECT_FALSE(G::isTopStripFrame(screen, QRectF(0, 0, 600, 200)));    // too narrow
    // A panel: 500 × 500 low enough on the screen; the zero reference never makes one "smaller".
    EXPECT_TRUE(G::isAuxiliaryWindowFrame(screen, QRectF(600, 300, 500, 500), QRectF()));
    // The same 600 × 400 frame gives both answers, here and on the next line. Only the reference
    // differs: against 1200 × 900 it is half as wide and less than half as high, while an empty
    // reference has nothing to compare with.
    EXPECT_FALSE(G::isAuxiliaryWindowFrame(screen, QRectF(300, 150, 600, 400), QRectF()));
    EXPECT_TRUE(G::isAuxiliaryWindowFrame(screen, QRectF(300, 150, 600, 400), QRectF(0, 0, 1200, 900)));
    // A toolbar along the bottom.
    EXPECT_TRUE(G::isAuxiliaryWindowFrame(screen, QRectF(100, 800, 600, 150), QRectF()));

    // The 400 × 300 frame shows that the reference decides: it is a popup against 1200 × 900, a
    // ninth of that area, but not against 1000 × 700, about 17 per cent. The owner's name,
    // presentation mode and a reference without width each rule a popup out by themselves, as the
    // 200 × 150 rows show.
    const struct {
        QString owner;
        bool presentation;
        QRectF r;
        QRectF reference;
        bool popup;
    } popups[] = {
        {"preview", false, {0, 0, 200, 150}, {0, 0, 1000, 800}, true},
        {"preview", false, {0, 0, 400, 300}, {0, 0, 1200, 900}, true},
        {"preview", false, {0, 0, 400, 300}, {0, 0, 1000, 700}, false},
        {"google chrome", false, {0, 0, 200, 150}, {0, 0, 1000, 800}, false},
        {"Chrome", false, {0, 0, 200, 150}, {0, 0, 1000, 800}, true}, // case-sensitive
        {"keynote", true, {0, 0, 200, 150}, {0, 0, 1000, 800}, false},
        {"preview", false, {0, 0, 200, 150}, {0, 0, 0, 800}, false},
    };
    for (const auto& p : popups)
        EXPECT_EQ(G::isSmallPopupFrame(p.owner, p.presentation, p.r, p.reference), p.popup)
            << p.owner.toStdString() << " " << G::rectString(p.r).toStdString();
}

TEST(ShareableWindowFilterTest, OrderAndEveryDropRule)
{
    const std::vector<ShareableDisplay> displays{{1, 1512, 982, QRectF(0, 0, 1512, 982)}};
    const G::Screens screens{QRectF(0, 0, 1512, 982)};
    // Differs from the default process 100 of appWindow, so window 11 is the only one that counts
    // as the caller's own.
    const std::int32_t own = 4242;
    // The frame 800 × 600 at y 50 passes all the frame rules, so a row that uses it can only be
    // dropped for its name, title or process. The size limits are 80 wide and 100 high: window 20
    // sits exactly on both and stays, 18 and 19 are one short on one side.
    const std::vector<ShareableWindow> windows{
        appWindow(1, "alpha", "Doc", QRectF(0, 50, 800, 600)),
        appWindow(2, "Beta", "Zed", QRectF(0, 50, 800, 600)),
        appWindow(3, "Beta", "Abc", QRectF(0, 50, 800, 600)),
        appWindow(4, "Beta", "Full", QRectF(0, -32, 1512, 1014)),       // display-sized: kept
        appWindow(5, "Beta", "Tall", QRectF(0, -10, 800, 500)),         // dropped
        appWindow(6, "Google Chrome", "", QRectF(50, 0, 1400, 150)),    // strip: dropped
        appWindow(7, "Google Chrome", "Tab", QRectF(50, 0, 1400, 150)), // titled: kept
        appWindow(8, "Google Chrome", "", QRectF(50, 0, 1000, 150)),    // narrow: kept
        appWindow(9, "Google Chrome", "", QRectF(50, 0, 1400, 250)),    // high: kept
        appWindow(10, "Google Chrome", "", QRectF(50, 840, 1400, 140)), // bottom strip: dropped
        appWindow(11, "Self", "Own", QRectF(0, 50, 800, 600), own),
        appWindow(12, "WindowManager", "X", QRectF(0, 50, 800, 600)),
        appWindow(13, "", "No name", QRectF(0, 50, 800, 600)),
        appWindow(14, QString(), "No app", QRectF(0, 50, 800, 600)),
        appWindow(15, "Gamma", "Dock", QRectF(0, 50, 800, 600)),
        appWindow(16, "Gamma", "window", QRectF(0, 50, 800, 600)),
        appWindow(17, "Gamma", "Notification Center", QRectF(0, 50, 800, 600)),
        appWindow(18, "Gamma", "Narrow", QRectF(0, 50, 79, 600)),
        appWindow(19, "Gamma", "Low", QRectF(0, 50, 600, 99)),
        appWindow(20, "Gamma", "Edge", QRectF(0, 50, 80, 100)),
        appWindow(21, "Gamma", "Hidden", QRectF(0, 50, 800, 600)),
    };
    // The last argument is the caller's own say on a window. It refuses number 21, which passes
    // all the other rules.
    const auto kept = ShareableWindowFilter::filter(windows, displays, screens, own,
                                                    [](const ShareableWindow& w) { return w.windowID != 21; });
    std::vector<std::uint32_t> ids;
    for (const auto& w : kept)
        ids.push_back(w.windowID);
    // Sorted by application name, then by title, with capitals before small letters: Beta (Abc,
    // Full, Zed), Gamma, Google Chrome, and "alpha" last. Windows 8 and 9 have equal names and
    // titles and come out in the order they went in.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 4, 2, 20, 8, 9, 7, 1}));

    // No display known yet: every window above the top is dropped.
    const auto noDisplays = ShareableWindowFilter::filter({windows[3]}, {}, screens, own, {});
    // windows[3] is number 4, which was kept above for its display size. The screens are still
    // passed here, so that exception rests on the list of displays. An empty function as the last
    // argument is accepted.
    EXPECT_TRUE(noDisplays.empty());
}

TEST(WindowLookupTest, MatchingShareableWindows)
{
    // Number 1 can be found by title, number 2 has no title, and number 3 is one short of the 100
    // width that a search by title asks for.
    const std::vector<ShareableWindow> windows{
        appWindow(1, "wps", "Report.docx - WPS", QRectF(0, 0, 800, 600)),
        appWindow(2, "wps", "", QRectF(0, 0, 900, 700)),
        appWindow(3, "wps", "Small", QRectF(0, 0, 99, 600)),
    };
    // An equal id settles it alone: neither the foreign title nor the width of 99 counts.
    EXPECT_TRUE(ScreenRecorder::hasMatchingShareableWindow(windows, 3, "anything")); // by id
    EXPECT_TRUE(ScreenRecorder::hasMatchingShareableWindow(windows, 9, "Report.docx"));
    // The wanted title is trimmed first, and containment works both ways: here the wanted text
    // contains the window's title, on the line before the window's title contains the wanted text.
    EXPECT_TRUE(ScreenRecorder::hasMatchingShareableWindow(windows, 9, "  Report.docx - WPS - extra \n"));
    EXPECT_FALSE(ScreenRecorder::hasMatchingShareableWindow(windows, 9, "Small"));  // under 100 wide
    EXPECT_TRUE(ScreenRecorder::hasMatchingShareableWindow(windows, 9, " "));       // any titled 300 × 200
    // A blank title takes any titled window of sufficient size, but one of these two has no title
    // and the other is too narrow.
    EXPECT_FALSE(ScreenRecorder::hasMatchingShareableWindow({windows[1], windows[2]}, 9, ""));
    EXPECT_FALSE(ScreenRecorder::hasMatchingShareableWindow(windows, 9, "report.docx")); // case-sensitive
}

class RecorderContentTest : public ::testing::Test {
protected:
    // The recorder is not handed this clock, yet its timers are counted and advanced through it.
    // As the first member it is built before the recorder and destroyed after it.
    testsupport::ManualClock clock;
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    ReportRecorder reports;
    QStringList printed;
    std::mutex printedMutex;
    std::unique_ptr<ScreenRecorder> recorder;

    void SetUp() override
    {
        // Lines may be printed off the test's thread, hence the lock. The observer holds a pointer
        // to the fixture, so TearDown has to take it out again.
        CaptureLog::setPrintObserver([this](const QString& line) {
            std::lock_guard lock(printedMutex);
            printed << line;
        });
        ScreenRecorder::Dependencies d;
        d.windowServer = server;
        recorder = std::make_unique<ScreenRecorder>(std::move(d));
        // A content that holds a value makes a read succeed; a test resets it to make the next
        // read fail.
        server->content = ShareableContent{};
        server->content->displays = {{1, 1920, 1080, QRectF(0, 0, 1920, 1080)},
                                     {2, 1280, 720, QRectF(1920, 0, 1280, 720)}};
        // Zeta stands first on purpose of the sorting: the published list has to begin with
        // Alpha's window 12, so a list passed on in the server's order is noticed.
        server->content->windows = {appWindow(11, "Zeta", "One", QRectF(0, 0, 640, 480)),
                                    appWindow(12, "Alpha", "Two", QRectF(0, 0, 640, 480))};
    }
    void TearDown() override
    {
        // The recorder goes first, while the observer is still in place for whatever it prints on
        // its way out.
        recorder.reset();
        CaptureLog::setPrintObserver({});
    }
    int reads()
    {
        // The count shares the server's mutex with the content, because reads do not run on the
        // test's thread.
        std::lock_guard lock(server->mutex);
        return server->contentReads;
    }
    int printedCount(const QString& prefix)
    {
        std::lock_guard lock(printedMutex);
        int n = 0;
        for (const auto& l : printed)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Runs the monitoring's first read to its end.
    void monitorAndWait()
    {
        bool done = false;
        recorder->monitorAvailableContent([&] { done = true; });
        // Waiting runs the event loop, which lets the completion reach this thread. A failed
        // assertion leaves just this helper, and the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, testsupport::waitBound(5000)));
    }
};

TEST_F(RecorderContentTest, AFirstReadPublishesAndSelectsTheFirstDisplayAndWindow)
{
    monitorAndWait();
    EXPECT_TRUE(recorder->isSetup);
    EXPECT_EQ(recorder->availableDisplays.value().size(), 2u);
    ASSERT_EQ(recorder->availableWindows.value().size(), 2u);
    EXPECT_EQ(recorder->availableWindows.value()[0].windowID, 12u);
    ASSERT_TRUE(recorder->selectedDisplay());
    EXPECT_EQ(recorder->selectedDisplay()->displayID, 1u);
    ASSERT_TRUE(recorder->selectedWindow());
    // The selection is the first window after sorting, number 12, although the server lists 11
    // first.
    EXPECT_EQ(recorder->selectedWindow()->windowID, 12u);
    EXPECT_EQ(recorder->availableApps.size(), 0u);
}

TEST_F(RecorderContentTest, MonitoringTwiceReadsOnceAndKeepsOneTimer)
{
    monitorAndWait();
    bool second = false;
    recorder->monitorAvailableContent([&] { second = true; });
    // Monitoring that is already set up calls back before it returns, without another read.
    EXPECT_TRUE(second); // at once
    EXPECT_EQ(reads(), 1);
    // A second timer would show here as 2, before any time has passed.
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(rt::Millis(3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads() == 2; }, testsupport::waitBound(5000)));
}

TEST_F(RecorderContentTest, StopAndStartMakesANewTimerAndTheOldOneStops)
{
    monitorAndWait();
    recorder->stopMonitoringAvailableContent();
    EXPECT_FALSE(recorder->isSetup);
    // The timer is cancelled at once by the stop, not left to find out at its next tick.
    EXPECT_EQ(clock.pendingCount(), 0);
    monitorAndWait();
    EXPECT_EQ(reads(), 2);
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(rt::Millis(3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads() == 3; }, testsupport::waitBound(5000)));
    // The wait above ends the moment the third read begins. A leftover timer's read could come
    // just after it, so it gets another 50 ms to show up.
    QTest::qWait(50);
    EXPECT_EQ(reads(), 3);
}

TEST_F(RecorderContentTest, AStopDuringTheFirstReadLeavesNoTimer)
{
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    // Holds the read at its start until the test opens the gate, so the stop below surely falls
    // while the first read is under way. This works only because the read runs on another thread.
    server->beforeContentRead = [&] {
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
    };
    bool done = false;
    recorder->monitorAvailableContent([&] { done = true; });
    recorder->stopMonitoringAvailableContent();
    {
        // The flag changes under the mutex the reader waits with; otherwise the notification could
        // fall between its check and its sleep and be lost.
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    // The completion is called even though monitoring was stopped meanwhile. It also shows that
    // the read has passed the gate, whose mutex and flag live in this test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, testsupport::waitBound(5000)));
    EXPECT_FALSE(recorder->isSetup);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(RecorderContentTest, ASelectionStaysAndAnEqualListIsNotPublishedAgain)
{
    // Window 99 is not among the server's windows, so a read that replaced a vanished selection
    // would be caught.
    recorder->setSelectedWindow(appWindow(99, "Gone", "Old", QRectF(0, 0, 500, 500)));
    int published = 0;
    auto sub = recorder->availableWindows.subscribe([&](const std::vector<ShareableWindow>&) { ++published; });
    monitorAndWait();
    EXPECT_EQ(published, 2); // the current value, then the first list
    EXPECT_EQ(recorder->selectedWindow()->windowID, 99u);
    clock.advance(rt::Millis(3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads() == 2; }, testsupport::waitBound(5000)));
    // The read is counted before its result has been compared, so a wrong publication may come
    // slightly later than the count.
    QTest::qWait(50);
    EXPECT_EQ(published, 2);
    // Another order is another list.
    {
        std::lock_guard lock(server->mutex);
        // Window 11 becomes Alpha's "Two" and window 12 Alpha's "One". Sorted, the ids still read
        // 12, 11, so it is the changed titles and application name that make the list unequal to
        // the last one.
        std::swap(server->content->windows[0].title, server->content->windows[1].title);
        server->content->windows[0].owningApplication->applicationName = "Alpha";
        server->content->windows[1].owningApplication->applicationName = "Alpha";
    }
    clock.advance(rt::Millis(3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return published == 3; }, testsupport::waitBound(5000)));
    sub.dispose();
}

TEST_F(RecorderContentTest, AFailedReadReportsAndKeepsTheLists)
{
    monitorAndWait();
    {
        std::lock_guard lock(server->mutex);
        server->content.reset();
    }
    clock.advance(rt::Millis(3000));
    // Waits for the report and not for the read count, since the report follows the failed read.
    // The printed line is then checked without a wait, so it must come no later than the report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count("sck 刷新可共享内容异常") == 1; }, testsupport::waitBound(5000)));
    EXPECT_EQ(printedCount("Failed to get the shareable content: The display cannot be read."), 1);
    EXPECT_EQ(recorder->availableWindows.value().size(), 2u);
    EXPECT_EQ(recorder->availableDisplays.value().size(), 2u);
}

TEST_F(RecorderContentTest, CloseVerificationConfirmsOnceAfterTheDelay)
{
    // A WPS window listed off screen, with no other window of its process.
    const std::int32_t pid = std::int32_t(::getpid());
    WindowServerWindow listed;
    listed.entry = WindowListEntry{70, QStringLiteral("Deck"), QRectF(0, 0, 800, 600), false, 0};
    listed.ownerPID = pid;
    listed.ownerName = QStringLiteral("wps");
    server->windows = {listed};
    const QString line = QStringLiteral("😁😁😁-----ScreenRecorder Office窗口延迟确认为关闭 source:70 pid:%1").arg(pid);
    // Set by hand in place of starting an observation: the evaluation after the confirmation needs
    // to know which window and process it is about.
    recorder->observedWindowID = 70;
    recorder->observedWindowPID = pid;
    recorder->scheduleOfficeCloseVerification(70, pid, "Deck");
    recorder->scheduleOfficeCloseVerification(70, pid, "Deck"); // pending: ignored
    EXPECT_EQ(recorder->pendingOfficeCloseVerificationWindowIDs, std::set<std::int32_t>{70});
    EXPECT_EQ(clock.pendingCount(), 1);
    // The delay is 800 ms: at 799 nothing may have been read, and the one millisecond after that
    // sets off the single check.
    clock.advance(rt::Millis(799));
    EXPECT_EQ(reads(), 0);
    clock.advance(rt::Millis(1));
    // The pending mark is removed at the end of the check, whatever its outcome, so its absence
    // serves as the end signal in these tests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->pendingOfficeCloseVerificationWindowIDs.empty(); },
                                testsupport::waitBound(5000)));
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(recorder->confirmedClosedWindowIDs, std::set<std::int32_t>{70});
    EXPECT_EQ(printedCount(line), 1);
    // The evaluation ran at once and published the closed state.
    ASSERT_TRUE(recorder->sharedWindowState.value());
    EXPECT_TRUE(recorder->sharedWindowState.value()->isClosed());
    // Confirmed: a new request is ignored.
    recorder->scheduleOfficeCloseVerification(70, pid, "Deck");
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(RecorderContentTest, CloseVerificationKeepsAWindowThatIsStillThere)
{
    {
        std::lock_guard lock(server->mutex);
        // The id is new, but the title contains the wanted "Deck.pptx" and the window is large
        // enough. That match is enough to leave window 70 unconfirmed.
        server->content->windows.push_back(appWindow(71, "wps", "Deck.pptx - WPS", QRectF(0, 0, 800, 600)));
    }
    recorder->observedWindowID = 70;
    recorder->confirmedClosedWindowIDs.clear();
    recorder->scheduleOfficeCloseVerification(70, 100, "Deck.pptx");
    clock.advance(rt::Millis(800));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->pendingOfficeCloseVerificationWindowIDs.empty(); },
                                testsupport::waitBound(5000)));
    EXPECT_TRUE(recorder->confirmedClosedWindowIDs.empty());
    EXPECT_EQ(printedCount(QStringLiteral("😁😁😁")), 0);

    // A failed read only clears the pending mark.
    {
        std::lock_guard lock(server->mutex);
        server->content.reset();
    }
    // Window 70 can be scheduled again because it was not confirmed closed; a confirmed one is
    // refused, as the test above shows.
    recorder->scheduleOfficeCloseVerification(70, 100, "Deck.pptx");
    clock.advance(rt::Millis(800));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->pendingOfficeCloseVerificationWindowIDs.empty(); },
                                testsupport::waitBound(5000)));
    EXPECT_TRUE(recorder->confirmedClosedWindowIDs.empty());
}

TEST_F(RecorderContentTest, ListedWindowLookups)
{
    auto listed = [](std::int32_t id, QString title, QRectF frame, int layer, bool onScreen, std::int32_t pid) {
        WindowServerWindow w;
        w.entry = WindowListEntry{id, std::move(title), frame, onScreen, layer};
        w.ownerPID = pid;
        return w;
    };
    // Process 5 owns all but "Other". "Tiny" is one short of 80 × 60 both ways, and "Edge" is
    // exactly that size.
    server->windows = {
        listed(1, "Tiny", QRectF(0, 0, 79, 59), 0, true, 5),
        listed(2, "Palette: Deck", QRectF(0, 0, 300, 300), 3, true, 5),
        listed(3, "Deck - Slides", QRectF(0, 0, 800, 600), 0, false, 5),
        listed(4, "Other", QRectF(0, 0, 800, 600), 0, true, 6),
        listed(5, "Edge", QRectF(0, 0, 80, 60), 0, true, 5),
    };
    const auto entries = recorder->listedWindows(5);
    // Windows 2, 3 and 5 remain in list order. Neither a higher layer nor being off screen removes
    // a window here; only the size and the process do.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].windowID, 2);
    EXPECT_EQ(entries[2].windowID, 5);
    EXPECT_FALSE(recorder->hasMatchingListedWindow(5, 1, "Tiny")); // too small even by id
    // With an equal id the title is not compared, and the window may be off screen.
    EXPECT_TRUE(recorder->hasMatchingListedWindow(5, 3, "x"));
    EXPECT_TRUE(recorder->hasMatchingListedWindow(5, 9, "Deck"));
    EXPECT_FALSE(recorder->hasMatchingListedWindow(5, 9, "Palette")); // layer 3
    // "Edge" is titled, on screen and in layer 0, but at 80 × 60 it is too small to stand for an
    // unnamed window.
    EXPECT_FALSE(recorder->hasMatchingListedWindow(5, 9, ""));        // the titled layer-0 one is off screen
    EXPECT_TRUE(recorder->hasMatchingListedWindow(6, 9, ""));
    server->listReadable = false;
    // A list that cannot be read counts as no windows and no information, even for window 3, which
    // was found a moment ago.
    EXPECT_TRUE(recorder->listedWindows(5).empty());
    EXPECT_FALSE(recorder->windowListInfo(3));
}

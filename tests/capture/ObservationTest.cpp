// Presentation detection, the Keynote capture target, the state key, the
// capture following its window, and the shared-window evaluation, on fake
// screens and a fake window list.

#include "CaptureFakes.h"

#include "capture/CaptureEngine.h"
#include "capture/ScreenRecorder.h"

#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

#include <unistd.h>

using namespace capturetest;
using namespace std::chrono_literals;

namespace {

WindowListEntry entry(std::int32_t id, QString title, QRectF frame, int layer = 0, bool onScreen = true)
{
    return WindowListEntry{id, std::move(title), frame, onScreen, layer};
}

WindowServerWindow listed(WindowListEntry e, std::int32_t pid, QString owner)
{
    WindowServerWindow w;
    w.entry = std::move(e);
    w.ownerPID = pid;
    w.ownerName = std::move(owner);
    return w;
}

ShareableWindow shareable(const WindowListEntry& e, std::int32_t pid, QString app)
{
    // Describes a list entry as capture content, so a test can show the same window, with the same
    // id and frame, in both the window list and the shareable content. The application's first
    // field is the lower-cased name.
    ShareableWindow w;
    w.windowID = std::uint32_t(e.windowID);
    w.title = e.title;
    w.frame = e.frame;
    w.windowLayer = e.windowLayer;
    w.isOnScreen = e.isOnScreen;
    w.owningApplication = ShareableApplication{app.toLower(), app, pid};
    return w;
}

} // namespace

// Runs a ScreenRecorder on one 1440 × 900 screen with an editable window list. A test changes the
// list, advances the clock by 200 ms for the next look at the window, and reads the published
// state. No display is selected here, so a test that needs a running capture goes through
// captureWindow.
class ObservationTest : public ::testing::Test {
protected:
    testsupport::ManualClock clock;
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    std::shared_ptr<FakeCaptureStream::Log> streams = std::make_shared<FakeCaptureStream::Log>();
    ReportRecorder reports;
    std::unique_ptr<ScreenRecorder> recorder;
    const std::int32_t pid = std::int32_t(::getpid()); // a running process

    void SetUp() override
    {
        // The area of 1,296,000 is what the size shares in the tests below are measured against.
        server->screenFrames = {QRectF(0, 0, 1440, 900)};
        server->content->displays = {{1, 1440, 900, QRectF(0, 0, 1440, 900)}};
        ScreenRecorder::Dependencies d;
        d.windowServer = server;
        d.streamFactory = FakeCaptureStream::factory(streams);
        d.audioModule = std::make_shared<FakeSpeakerSink>();
        recorder = std::make_unique<ScreenRecorder>(std::move(d));
    }
    void TearDown() override { recorder.reset(); }

    void setList(std::vector<WindowServerWindow> windows)
    {
        // The list is exchanged as a whole under the lock, so a reader gets either the old windows
        // or the new ones and no mixture.
        std::lock_guard lock(server->mutex);
        server->windows = std::move(windows);
    }
    // A running capture of the window.
    void captureWindow(const ShareableWindow& w)
    {
        {
            std::lock_guard lock(server->mutex);
            // Added to whatever content the test has already set up, so other windows stay
            // available for a later recovery or switch.
            server->content->windows.push_back(w);
        }
        recorder->captureType = CaptureType::window;
        recorder->setSelectedWindow(w);
        bool done = false;
        recorder->start([&](ScreenRecorder::StartResult, const QString&) { done = true; });
        // Waits for a total of one start, so this helper suits the first capture of a test. It
        // also waits for the stream's own call, after which the log holds the delegate.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done && streams->count("start") == 1; },
                                    testsupport::waitBound(5000)));
        ASSERT_TRUE(recorder->isRunning);
    }
};

TEST_F(ObservationTest, TitleHintsAndLargeFrames)
{
    // An empty title counts as a hint, since windows that show slides may have none, and "Budget
    // SLIDE SHOW" shows that case does not matter. The titles are read as UTF-8 because two of
    // them are not ASCII.
    const struct {
        const char* title;
        bool hint;
    } titles[] = {{"", true},           {"Budget SLIDE SHOW", true}, {"Slideshow", true},
                  {"Presenter Display", true}, {"Keynote", true}, {"WPS Office", true},
                  {"PowerPoint 幻灯片放映 - deck", true}, {"幻灯片 1", true}, {"Document 1", false}};
    for (const auto& t : titles)
        EXPECT_EQ(ScreenRecorder::presentationTitleHint(QString::fromUtf8(t.title)), t.hint) << t.title;

    EXPECT_TRUE(recorder->isLargeOnScreenFrame(QRectF(100, 100, 1000, 700)));   // 0.54 of the screen
    EXPECT_FALSE(recorder->isLargeOnScreenFrame(QRectF(100, 100, 800, 500)));   // 0.31
    // The visible half covers 720 × 900, which is 0.5 of the screen and above the 0.45 asked for
    // below. The window is turned down for how little of itself is visible.
    EXPECT_FALSE(recorder->isLargeOnScreenFrame(QRectF(720, 0, 1440, 900)));    // half off: 0.5 of itself
    EXPECT_FALSE(recorder->isLargeOnScreenFrame(QRectF(0, 0, 0, 900)));
    // Exactly at a threshold passes: 0.35 of the screen, wholly on it.
    EXPECT_TRUE(recorder->isLargeOnScreenFrame(QRectF(0, 0, 1440, 900 * 0.35)) == false); // overlap 0.35 < 0.45
    // 405 of 900 points in height at full width is 0.45, and a value equal to the threshold
    // passes.
    EXPECT_TRUE(recorder->isLargeOnScreenFrame(QRectF(0, 0, 1440, 405)));                   // overlap exactly 0.45
    // Without a screen there is nothing to measure a share of, so even the frame that passed at
    // the top is refused.
    server->screenFrames.clear();
    EXPECT_FALSE(recorder->isLargeOnScreenFrame(QRectF(100, 100, 1000, 700)));
}

TEST_F(ObservationTest, PresentationCandidates)
{
    // The large flag asks for a large frame on top of a title hint: the 600 × 400 "Keynote" window
    // passes without it and fails with it, while an untitled 1000 × 700 window passes. A
    // full-screen window without a hint counts just when the source title is known. The palette
    // gets in by its layer of 3, and the last window has no hint, no layer and 0.19 of the screen.
    const struct {
        WindowListEntry e;
        QString sourceTitle;
        bool large;
        bool candidate;
    } cases[] = {
        {entry(1, "Keynote", QRectF(0, 0, 1440, 900), 0, false), "Deck", false, false}, // off screen
        {entry(1, "Keynote", QRectF(100, 100, 600, 400)), "Deck", false, true},
        {entry(1, "Keynote", QRectF(100, 100, 600, 400)), "Deck", true, false},
        {entry(1, "", QRectF(100, 100, 1000, 700)), "Deck", true, true},
        {entry(1, "Document 1", QRectF(0, 0, 1440, 900)), "Deck", false, true},
        {entry(1, "Document 1", QRectF(0, 0, 1440, 900)), "", false, false},
        {entry(1, "Palette", QRectF(10, 10, 300, 200), 3), "", false, true},
        {entry(1, "Document 1", QRectF(100, 100, 600, 400)), "Deck", false, false},
    };
    // The failure text carries the title and frame, because several rows share the same id and
    // title.
    for (const auto& c : cases)
        EXPECT_EQ(recorder->isPresentationWindowCandidate(c.e, c.sourceTitle, c.large), c.candidate)
            << c.e.title.toStdString() << " " << WindowGeometry::rectString(c.e.frame).toStdString();
}

TEST_F(ObservationTest, KeynoteCaptureTarget)
{
    // Windows 12 and 14 cover this screen exactly, while the source and the transition window do
    // not. The cases below differ mainly in which of them are listed and which is active.
    const QRectF screen(0, 0, 1440, 900);
    const auto source = entry(10, "Deck", QRectF(100, 100, 1000, 700));
    const auto show = entry(12, "Slide Show", screen);
    const auto transition = entry(13, "", QRectF(300, 150, 800, 600));
    const auto other = entry(14, "Show", screen);

    // Not Keynote, or no candidate: pass-through.
    auto t = recorder->keynoteCaptureTarget(10, {source, show}, source, std::nullopt, std::nullopt, 12, false, true, screen);
    EXPECT_EQ(t.windowID, 12);
    EXPECT_TRUE(t.isPresentationTarget);
    t = recorder->keynoteCaptureTarget(10, {source}, source, std::nullopt, std::nullopt, 10, true, false, source.frame);
    EXPECT_EQ(t.windowID, 10);
    EXPECT_FALSE(t.isPresentationTarget);
    // The active window exactly covers the screen.
    t = recorder->keynoteCaptureTarget(10, {source, show}, source, std::nullopt, std::nullopt, 12, true, true, screen);
    EXPECT_EQ(t.windowID, 12);
    // The frame matters as much as the id, because it is the size the capture will be set to.
    EXPECT_EQ(t.frame, screen);
    // A transition window is active while 14 fills the screen.
    t = recorder->keynoteCaptureTarget(10, {source, transition, other}, source, std::nullopt, std::nullopt, 13, true,
                                       true, transition.frame);
    EXPECT_EQ(t.windowID, 14);
    EXPECT_TRUE(t.isPresentationTarget);
    // The active window's own entry fills the screen although the passed frame does not.
    t = recorder->keynoteCaptureTarget(10, {source, show, other}, source, std::nullopt, std::nullopt, 12, true, true,
                                       QRectF(0, 0, 800, 600));
    EXPECT_EQ(t.windowID, 12);
    // The frame comes from the entry in the list and not from the 800 × 600 that was passed in,
    // which can lag behind the window. Window 14 fills the screen as well, and being active
    // decides between the two.
    EXPECT_EQ(t.frame, screen);
    // Two screens, layers 0 and 20: the higher layer unless the other one is active.
    server->screenFrames = {screen, QRectF(1440, 0, 1920, 1080)};
    const auto high = entry(15, "Presenter", QRectF(1440, 0, 1920, 1080), 20);
    // The active window is the source, which fills no screen, so it has no say and the layer
    // decides between 12 on layer 0 and 15 on layer 20.
    t = recorder->keynoteCaptureTarget(10, {source, show, high}, source, std::nullopt, std::nullopt, 10, true, true,
                                       source.frame);
    EXPECT_EQ(t.windowID, 15);
    t = recorder->keynoteCaptureTarget(10, {source, show, high}, source, std::nullopt, std::nullopt, 12, true, true,
                                       QRectF(0, 0, 800, 600));
    // Same windows, but now 12 is active and fills its screen, which outweighs the higher layer of
    // 15.
    EXPECT_EQ(t.windowID, 12);
    // Nothing fills a screen, nothing captured elsewhere: the source, with its own frame.
    t = recorder->keynoteCaptureTarget(10, {source, transition}, source, std::nullopt, std::nullopt, 13, true, true,
                                       transition.frame);
    EXPECT_EQ(t.windowID, 10);
    EXPECT_EQ(t.frame, source.frame);
    EXPECT_FALSE(t.isPresentationTarget);
    // The source is missing from the list and no entry for it is passed, so the frame handed in
    // for the active window is the one left to use.
    t = recorder->keynoteCaptureTarget(10, {transition}, std::nullopt, std::nullopt, std::nullopt, 13, true, true,
                                       transition.frame);
    EXPECT_EQ(t.frame, transition.frame);
    // The captured presentation window is kept.
    recorder->observedWindowPID = pid;
    recorder->setSelectedWindow(shareable(transition, pid, "Keynote"));
    // The captured window's own entry is just 800 × 600. It is this recorded capture frame,
    // filling the first screen, that lets window 13 count as the presentation and that comes back
    // as the target frame.
    recorder->currentCaptureWindowFrame = QRectF(0, 0, 1440, 900);
    t = recorder->keynoteCaptureTarget(10, {source, transition}, source, std::nullopt, std::nullopt, 10, true, true,
                                       source.frame);
    EXPECT_EQ(t.windowID, 13);
    EXPECT_EQ(t.frame, QRectF(0, 0, 1440, 900));
    EXPECT_TRUE(t.isPresentationTarget);
}

TEST_F(ObservationTest, KeyAndSignificantChanges)
{
    // The fractions test the rounding in the key. The left edge 100.4 gives 100 and the right edge
    // 1299.6 gives 1300, which fits the expected width of 1200; rounding 1199.2 to the nearest
    // whole number would give 1199.
    const SharedWindowState s(101, 101, 5, "Title", QRectF(100.4, 80, 1199.2, 800), true, false, false, false, false,
                              std::nullopt);
    EXPECT_EQ(ScreenRecorder::sharedWindowStateKey(s, -1, -1),
              QStringLiteral("101|101|true|false|false|false|false|-1|-1|{{100, 80}, {1200, 800}}"));
    const SharedWindowState other(101, 101, 6, "Other", QRectF(100.4, 80, 1199.2, 800), true, false, false, false,
                                  false, std::nullopt);
    // The process and the title differ but the keys are equal, so a window that merely changes its
    // title does not count as a new state.
    EXPECT_EQ(ScreenRecorder::sharedWindowStateKey(s, 3, 4), ScreenRecorder::sharedWindowStateKey(other, 3, 4));

    // The current frame is still zero-sized at this point, and the first real frame is significant
    // whatever its size.
    EXPECT_TRUE(recorder->isCaptureFrameChangeSignificant(QRectF(0, 0, 10, 10))); // zero current frame
    recorder->currentCaptureWindowFrame = QRectF(0, 0, 800, 600);
    // Position does not count, and a difference of up to 2 points in either direction is
    // tolerated. From 3 points on, as with 803 or 597, the capture has to follow.
    EXPECT_FALSE(recorder->isCaptureFrameChangeSignificant(QRectF(40, 40, 800, 600)));
    EXPECT_FALSE(recorder->isCaptureFrameChangeSignificant(QRectF(0, 0, 802, 598)));
    EXPECT_TRUE(recorder->isCaptureFrameChangeSignificant(QRectF(0, 0, 803, 600)));
    EXPECT_TRUE(recorder->isCaptureFrameChangeSignificant(QRectF(0, 0, 800, 597)));
    // The width differs by 800 here, but an empty frame gives the capture no size to use, so it is
    // not followed.
    EXPECT_FALSE(recorder->isCaptureFrameChangeSignificant(QRectF(0, 0, 0, 600)));
}

TEST_F(ObservationTest, TheLatestSwitchWinsAndARepeatedRequestWaits)
{
    const auto source = entry(10, "Deck", QRectF(100, 100, 1000, 700));
    const auto a = entry(20, "Show A", QRectF(0, 0, 1440, 900));
    const auto b = entry(21, "Show B", QRectF(0, 0, 1440, 900));
    {
        std::lock_guard lock(server->mutex);
        server->content->windows = {shareable(a, pid, "Keynote"), shareable(b, pid, "Keynote")};
    }
    captureWindow(shareable(source, pid, "Keynote"));
    recorder->observedWindowID = 10;
    // Starting the capture may already have read the content, so the reads are compared with this
    // count. The lambda holds the lock just for the one read.
    const int readsBefore = [&] { std::lock_guard lock(server->mutex); return server->contentReads; }();
    // The three requests are made without turning the event loop, so the second and third arrive
    // while the first is still under way.
    recorder->switchCaptureWindowIfNeeded(20, false, false, true, a.frame);
    recorder->switchCaptureWindowIfNeeded(20, false, false, true, a.frame); // under way: nothing
    recorder->switchCaptureWindowIfNeeded(21, false, false, true, b.frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->pendingCaptureWindowSwitchID; }, testsupport::waitBound(5000)));
    QTest::qWait(50);
    // Two reads for three requests: the repeated one for window 20 is dropped, while 20 and 21
    // each read the content. The answer for 20 is then out of date, so a single switch is
    // reported, to 21.
    EXPECT_EQ([&] { std::lock_guard lock(server->mutex); return server->contentReads; }() - readsBefore, 2);
    EXPECT_EQ(recorder->selectedWindow()->windowID, 21u);
    EXPECT_EQ(recorder->observedWindowFrame, b.frame);
    EXPECT_EQ(reports.count("sck 观察窗口切换捕获源"), 1);
    // Not a presentation target and not the observed window: ignored.
    recorder->switchCaptureWindowIfNeeded(20, false, false, false, a.frame);
    EXPECT_FALSE(recorder->pendingCaptureWindowSwitchID);
}

TEST_F(ObservationTest, EvaluationPublishesOnlyChanges)
{
    const auto source = entry(10, "Report", QRectF(100, 100, 800, 600));
    setList({listed(source, pid, "Editor")});
    int published = 0;
    std::optional<SharedWindowState> last;
    // The callback writes to locals of this test, while the recorder lives until TearDown. That is
    // why the subscription is disposed of at the end of the body.
    auto sub = recorder->sharedWindowState.subscribe([&](const std::optional<SharedWindowState>& s) {
        ++published;
        last = s;
    });
    recorder->startObservingSharedWindow(10, pid, "Report", source.frame);
    ASSERT_TRUE(last);
    // The first state is out before the clock has moved, and this is the base the later counts
    // build on.
    EXPECT_EQ(published, 2);
    EXPECT_EQ(last->activeWindowID(), 10);
    EXPECT_FALSE(last->isMinimized());
    EXPECT_FALSE(last->isClosed());
    for (int i = 0; i < 20; ++i)
        clock.advance(200ms);
    // Twenty looks in four seconds found the same window, and none of them published anything.
    EXPECT_EQ(published, 2);

    // Moved by 40 points: a new state.
    setList({listed(entry(10, "Report", QRectF(140, 140, 800, 600)), pid, "Editor")});
    clock.advance(200ms);
    EXPECT_EQ(published, 3);
    EXPECT_EQ(last->frame(), QRectF(140, 140, 800, 600));

    // Minimised: listed off screen.
    setList({listed(entry(10, "Report", QRectF(140, 140, 800, 600), 0, false), pid, "Editor")});
    clock.advance(200ms);
    EXPECT_TRUE(last->isMinimized());
    EXPECT_FALSE(last->isClosed());
    EXPECT_FALSE(last->isOnScreen());
    EXPECT_EQ(last->activeWindowID(), 10);

    // Gone from every source before the capture said so: minimised; after it: closed.
    setList({});
    clock.advance(200ms);
    EXPECT_TRUE(last->isMinimized());
    // An empty list alone is not enough to call this window closed. It takes the capture's own
    // word, set here by hand, and the next look then changes the state.
    recorder->isWinClosed.accept(true);
    clock.advance(200ms);
    EXPECT_TRUE(last->isClosed());

    // Ending the observation publishes an empty state and leaves nothing pending on the manual
    // clock, so no later tick can look at the window again.
    recorder->stopObservingSharedWindow();
    EXPECT_FALSE(last);
    EXPECT_EQ(clock.pendingCount(), 0);
    sub.dispose();
}

TEST_F(ObservationTest, ASlideShowWindowBecomesThePresentation)
{
    const auto source = entry(10, "Deck.pptx", QRectF(100, 100, 1000, 700));
    // On layer 3, the palette would pass the layer rule of the candidate table, so it tests that a
    // presentation application is judged more strictly.
    const auto palette = entry(11, "Format", QRectF(1120, 100, 300, 200), 3);
    setList({listed(source, pid, "PowerPoint"), listed(palette, pid, "PowerPoint")});
    recorder->startObservingSharedWindow(10, pid, "Deck.pptx", source.frame);
    auto state = recorder->sharedWindowState.value();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isPresentationMode()); // the palette is no candidate for a presentation app
    const auto show = entry(12, "PowerPoint Slide Show - Deck.pptx", QRectF(0, 0, 1440, 900));
    // The show belongs to the same process, carries a title hint and covers the whole 1440 × 900
    // screen. The source and the palette stay as they were, so the change comes from the new
    // window alone.
    setList({listed(show, pid, "PowerPoint"), listed(source, pid, "PowerPoint"), listed(palette, pid, "PowerPoint")});
    clock.advance(200ms);
    state = recorder->sharedWindowState.value();
    EXPECT_TRUE(state->isPresentationMode());
    EXPECT_EQ(state->activeWindowID(), 12);
    EXPECT_TRUE(state->isFullscreen());
    ASSERT_TRUE(state->replacementWindow());
    // The state names the show as active and also describes it as the replacement, so a reader can
    // get its id and process without searching the list.
    EXPECT_EQ(state->replacementWindow()->windowID(), 12);
    EXPECT_EQ(state->replacementWindow()->pid(), pid);
}

TEST_F(ObservationTest, ChromeKeepsItsSourceAndAPaletteIsNoCandidate)
{
    const auto source = entry(10, "Docs - Google Chrome", QRectF(100, 100, 1000, 700));
    const auto present = entry(12, "", QRectF(0, 0, 1440, 900));
    setList({listed(present, pid, "Google Chrome"), listed(source, pid, "Google Chrome")});
    recorder->startObservingSharedWindow(10, pid, "Docs", source.frame);
    auto state = recorder->sharedWindowState.value();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isPresentationMode());
    // The full-screen window turns presentation mode on, but for Chrome the active window and the
    // frame stay with the source. The full-screen window is offered as the replacement only.
    EXPECT_EQ(state->activeWindowID(), 10);
    EXPECT_EQ(state->frame(), source.frame);
    EXPECT_EQ(state->replacementWindow()->windowID(), 12);

    // An ordinary application's floating palette beside a 1400 × 900 window.
    recorder->stopObservingSharedWindow();
    // This window covers 0.97 of the screen and the palette 0.05. A palette over a window that
    // already fills most of the screen must not look like a presentation.
    const auto big = entry(20, "Sketch", QRectF(0, 0, 1400, 900));
    const auto palette = entry(21, "Colours", QRectF(1000, 100, 300, 200), 3);
    setList({listed(palette, pid, "Painter"), listed(big, pid, "Painter")});
    recorder->startObservingSharedWindow(20, pid, "Sketch", big.frame);
    state = recorder->sharedWindowState.value();
    EXPECT_FALSE(state->isPresentationMode());
    EXPECT_EQ(state->activeWindowID(), 20);
}

TEST_F(ObservationTest, OfficeWindowsGoneAndClosedApplications)
{
    // A Keynote window gone from every source: closed at once.
    setList({});
    recorder->startObservingSharedWindow(30, pid, "Deck", QRectF(0, 0, 800, 600));
    {
        std::lock_guard lock(server->mutex);
        server->content->windows.clear();
    }
    // The list and the content are both empty, so this is where the recorder can learn that window
    // 30 belongs to Keynote. The same absence left the Editor window of an earlier test minimised
    // until the capture reported it closed.
    recorder->availableWindows.accept({shareable(entry(30, "Deck", QRectF(0, 0, 800, 600)), pid, "Keynote")});
    recorder->updateSharedWindowState();
    // Clears the key of the last published state, so the second evaluation cannot be passed over
    // as a repeat of the first.
    recorder->lastPublishedSharedWindowStateKey.clear();
    recorder->updateSharedWindowState();
    EXPECT_TRUE(recorder->sharedWindowState.value()->isClosed());

    // A WPS window off screen: pending, minimised; 0.8 s later gone -> closed.
    recorder->availableWindows.accept({});
    const auto wps = entry(40, "Plan.docx - WPS", QRectF(0, 0, 800, 600), 0, false);
    setList({listed(wps, pid, "wps")});
    recorder->startObservingSharedWindow(40, pid, "Plan.docx - WPS", wps.frame);
    auto state = recorder->sharedWindowState.value();
    // Listed but no matching window on the list's terms: the list still has it by id, so not wpsClosed.
    EXPECT_TRUE(state->isMinimized());
    // Being off screen is not proof for an office window, so its id is put aside for a later check
    // and the state says minimised until then.
    EXPECT_EQ(recorder->pendingOfficeCloseVerificationWindowIDs, std::set<std::int32_t>{40});
    // The test changes nothing in between: the window is still listed off screen, and the content
    // has been empty since the first part. The clock starts the check, and its result is waited
    // for because it may come through the event loop.
    clock.advance(800ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->sharedWindowState.value()->isClosed(); },
                                testsupport::waitBound(5000)));

    // A process that is gone: closed while the window is still listed.
    const auto ghost = entry(50, "Ghost", QRectF(0, 0, 800, 600));
    // The case relies on no running process having the id 999999. The window is listed on screen,
    // so the missing process is the one sign that it is closed.
    setList({listed(ghost, 999999, "Ghost")});
    recorder->startObservingSharedWindow(50, 999999, "Ghost", ghost.frame);
    EXPECT_TRUE(recorder->sharedWindowState.value()->isClosed());
}

TEST_F(ObservationTest, AResizedCapturedWindowIsFollowedOnce)
{
    const auto source = entry(10, "Report", QRectF(100, 100, 800, 600));
    setList({listed(source, pid, "Editor")});
    captureWindow(shareable(source, pid, "Editor"));
    recorder->startObservingSharedWindow(10, pid, "Report", source.frame);
    // Drops the calls made while the capture started, so the counts below show what the changes to
    // the window cause.
    streams->takeCalls();
    // Moved only: nothing.
    setList({listed(entry(10, "Report", QRectF(140, 140, 800, 600)), pid, "Editor")});
    clock.advance(200ms);
    QTest::qWait(50);
    // The move of 40 points is a new state for the observer, but the picture has the same size, so
    // the stream is left alone.
    EXPECT_EQ(streams->count("update configuration"), 0);
    // Resized by 3 points: one reconfiguration.
    setList({listed(entry(10, "Report", QRectF(140, 140, 803, 600)), pid, "Editor")});
    clock.advance(200ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return streams->count("update configuration") == 1; },
                                testsupport::waitBound(5000)));
    // Gives a second reconfiguration time to appear before the count is checked again.
    QTest::qWait(50);
    EXPECT_EQ(streams->count("update configuration"), 1);
    // The capture frame takes the new position together with the new size, so the next comparison
    // starts from 803 × 600 and the same resize is not followed twice.
    EXPECT_EQ(recorder->currentCaptureWindowFrame, QRectF(140, 140, 803, 600));
    EXPECT_EQ(recorder->observedWindowFrame, QRectF(140, 140, 803, 600));
}

// The shared window closes while its program keeps another open: the capture
// goes to that one, and the ring (the published state) shows the same window
// from then on, also after a window with the old title opens again.
TEST_F(ObservationTest, AClosedSharedWindowsStateFollowsTheWindowTheCaptureTookInstead)
{
    // Another running program: the picker leaves this one's windows out.
    const std::int32_t pid = std::int32_t(::getppid());
    const auto doc = entry(10, "Doc A", QRectF(100, 100, 600, 420));
    const auto other = entry(11, "Doc B", QRectF(760, 200, 560, 400));
    setList({listed(doc, pid, "Editor"), listed(other, pid, "Editor")});
    {
        std::lock_guard lock(server->mutex);
        server->content->windows = {shareable(other, pid, "Editor")};
    }
    // Adds the shared window to the content beside the other one, so both can be captured until
    // the content is replaced below.
    captureWindow(shareable(doc, pid, "Editor"));
    recorder->startObservingSharedWindow(10, pid, "Doc A", doc.frame);
    ASSERT_EQ(recorder->sharedWindowState.value()->activeWindowID(), 10);

    // Closed: gone from the list and the content; the capture fails before
    // the next look at the window.
    setList({listed(other, pid, "Editor")});
    {
        std::lock_guard lock(server->mutex);
        // The shared window goes from both sources before the error is sent, so the recovery finds
        // "Doc B" of the same process and nothing else.
        server->content->windows = {shareable(other, pid, "Editor")};
    }
    std::shared_ptr<CaptureStreamOutput> delegate;
    {
        std::lock_guard lock(streams->mutex);
        // Locked to a strong pointer under the mutex and called after it is released, because the
        // error leads to a new stream that writes to the same log.
        delegate = streams->delegate.lock();
    }
    ASSERT_TRUE(delegate);
    delegate->didStopWithError(CaptureError{CaptureError::NoCaptureSource, {}});
    // The first start came from captureWindow, so a total of two means that the recovery has
    // started a stream on the other window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return streams->count("start") == 2; }, testsupport::waitBound(5000)));
    ASSERT_EQ(recorder->selectedWindow()->windowID, 11u);

    // It has the old title but a new id, and it is larger than the window now captured. Matching
    // by title or by size would pull the state away from window 11.
    const auto reopened = entry(12, "Doc A", QRectF(50, 50, 1100, 700));
    // The first round looks with just the other window open, the second after the old title has
    // come back. Each round advances 200 ms for one look and then lets queued work run.
    for (const bool again : {false, true}) {
        if (again)
            setList({listed(other, pid, "Editor"), listed(reopened, pid, "Editor")});
        clock.advance(200ms);
        QTest::qWait(20);
        const auto state = recorder->sharedWindowState.value();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->activeWindowID(), 11) << (again ? "reopened" : "closed");
        EXPECT_EQ(state->frame(), other.frame) << (again ? "reopened" : "closed");
        EXPECT_FALSE(state->isClosed() || state->isMinimized());
        // The capture is checked along with the state, since the ring and the picture have to stay
        // on the same window.
        EXPECT_EQ(recorder->selectedWindow()->windowID, 11u);
    }
}

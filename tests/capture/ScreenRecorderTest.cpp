// The recorder's records, initial state, capture filter and configuration.

#include "CaptureFakes.h"

#include "capture/AudioPipeline.h"
#include "capture/CaptureEngine.h"
#include "capture/ScreenRecorder.h"
#include "capture/SharedWindowState.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace capturetest;

// Compares the text forms character by character, so a change in spacing, line breaks or number
// format fails here.
TEST(SharedWindowRecords, TextForms)
{
    // A null title has to print as an empty quoted string, and the id -1 has to keep its sign in
    // both the text and the dictionary.
    const SharedWindowDescriptor empty(-1, 0, QString(), QRectF(0, 0, 0, 0));
    EXPECT_EQ(empty.description(), QStringLiteral("SharedWindowDescriptor(\n    windowID: -1,\n    pid: 0,\n"
                                                  "    title: \"\",\n    frame: {{0, 0}, {0, 0}}\n)"));
    const auto dict = empty.dictionaryRepresentation();
    EXPECT_EQ(dict.value("winID").toLongLong(), -1);
    EXPECT_EQ(dict.value("rect").toRectF(), QRectF(0, 0, 0, 0));
    // Comparing the whole list, in sorted order, also catches an added key.
    EXPECT_EQ(dict.keys(), (QStringList{"pid", "rect", "title", "winID"}));

    // The 20.5 shows that fractions are kept, while whole coordinates print without a decimal
    // point. The missing replacement prints as nil.
    const SharedWindowState plain(7, 7, 321, QStringLiteral("Deck"), QRectF(10, 20.5, 1440, 900), true, false, false,
                                  false, false, std::nullopt);
    EXPECT_EQ(plain.description(),
              QStringLiteral("SharedWindowState(\n    sourceWindowID: 7,\n    activeWindowID: 7,\n    pid: 321,\n"
                             "    title: \"Deck\",\n    frame: {{10, 20.5}, {1440, 900}},\n    isOnScreen: true,\n"
                             "    isMinimized: false,\n    isClosed: false,\n    isFullscreen: false,\n"
                             "    isPresentationMode: false,\n    replacementWindow: nil\n)"));

    // Source 7 and active window 9 differ, and the replacement describes window 9. Its text is
    // inserted without further indentation, so its fields keep four spaces and its closing bracket
    // stands at the start of a line.
    const SharedWindowState nested(7, 9, 321, QStringLiteral("Slide Show"), QRectF(0, 0, 1920, 1080), true, false,
                                   false, true, true,
                                   SharedWindowDescriptor(9, 321, QStringLiteral("Slide Show"), QRectF(0, 0, 1920, 1080)));
    EXPECT_TRUE(nested.description().endsWith(
        QStringLiteral("    replacementWindow: SharedWindowDescriptor(\n    windowID: 9,\n    pid: 321,\n"
                       "    title: \"Slide Show\",\n    frame: {{0, 0}, {1920, 1080}}\n)\n)")));
}

// Gives each test a recorder built on fakes. The test shares the server and the stream log with
// it, so it can change what the recorder sees after construction and look at what it did.
class ScreenRecorderTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    std::shared_ptr<FakeCaptureStream::Log> streams = std::make_shared<FakeCaptureStream::Log>();
    ReportRecorder reports;

    std::unique_ptr<ScreenRecorder> makeRecorder()
    {
        ScreenRecorder::Dependencies d;
        d.windowServer = server;
        d.streamFactory = FakeCaptureStream::factory(streams);
        return std::make_unique<ScreenRecorder>(std::move(d));
    }

    // Sets the id and frame alone and leaves the rest at its defaults, which is enough for the
    // size and filter rules tested here.
    static ShareableWindow window(std::uint32_t id, QRectF frame)
    {
        ShareableWindow w;
        w.windowID = id;
        w.frame = frame;
        return w;
    }
    // The frame starts at the origin and has the same numbers as the size, so a doubled result can
    // come from the scale factor alone.
    static ShareableDisplay display(int w, int h) { return ShareableDisplay{1, w, h, QRectF(0, 0, w, h)}; }
};

// Pins the state before any setup, so a new default or any work done in the constructor shows up
// here.
TEST_F(ScreenRecorderTest, AFreshRecorderHoldsTheInitialValues)
{
    auto r = makeRecorder();
    EXPECT_TRUE(r->subscriptions.empty());
    EXPECT_EQ(r->captureType, CaptureType::display);
    EXPECT_FALSE(r->selectedDisplay());
    EXPECT_FALSE(r->selectedWindow());
    EXPECT_FALSE(r->isFluency());
    EXPECT_TRUE(r->availableApps.empty());
    EXPECT_TRUE(r->availableDisplays.value().empty());
    EXPECT_TRUE(r->availableWindows.value().empty());
    EXPECT_FALSE(r->sharedWindowState.value());
    EXPECT_FALSE(r->isAudioCaptureEnabled);
    // The pipeline exists from the start, although audio capture is still off.
    EXPECT_TRUE(r->audioPipeline);
    EXPECT_FALSE(r->sendSameBufferCancellable.isActive());
    EXPECT_FALSE(r->observationTimerCancellable.isActive());
    EXPECT_FALSE(r->windowRestoreCancellable.isActive());
    EXPECT_FALSE(r->lastFrame().buffer);
    EXPECT_EQ(r->lastFrame().interval, 0);
    EXPECT_FALSE(r->observedWindowID);
    EXPECT_EQ(r->observedWindowPID, 0);
    EXPECT_TRUE(r->observedWindowTitle.isEmpty());
    EXPECT_EQ(r->observedWindowFrame, QRectF());
    EXPECT_EQ(r->currentCaptureWindowFrame, QRectF());
    EXPECT_FALSE(r->pendingCaptureWindowSwitchID);
    EXPECT_TRUE(r->lastPublishedWindowStateLogKey.isEmpty());
    EXPECT_TRUE(r->lastPublishedSharedWindowStateKey.isEmpty());
    EXPECT_FALSE(r->waitingWindowRestore);
    EXPECT_FALSE(r->restoreWindowID);
    EXPECT_EQ(r->restoreWindowPID, 0);
    EXPECT_TRUE(r->restoreWindowTitle.isEmpty());
    EXPECT_TRUE(r->pendingOfficeCloseVerificationWindowIDs.empty());
    EXPECT_TRUE(r->confirmedClosedWindowIDs.empty());
    EXPECT_FALSE(r->isSetup);
    EXPECT_FALSE(r->isRunning);
    EXPECT_FALSE(r->isStopping);
    EXPECT_TRUE(r->stopWaiters.empty());
    EXPECT_FALSE(r->isWinClosed.value());
    EXPECT_FALSE(r->captureEngine().didStopWithError());
    EXPECT_FALSE(r->desktopCaptureController());
    // Nothing was started or read.
    EXPECT_EQ(streams->live, 0);
    EXPECT_EQ(server->contentReads, 0);
    EXPECT_TRUE(reports.messages().isEmpty());
}

TEST_F(ScreenRecorderTest, PublishedListsGiveTheCurrentValueThenEveryNewOne)
{
    auto r = makeRecorder();
    std::vector<std::size_t> seen;
    // Subscribing reports the current empty list at once, giving 0, and the accepted list of one
    // window then gives 1.
    auto sub = r->availableWindows.subscribe([&](const std::vector<ShareableWindow>& list) { seen.push_back(list.size()); });
    r->availableWindows.accept({window(1, QRectF(0, 0, 100, 100))});
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    sub.dispose();
}

TEST_F(ScreenRecorderTest, ScaleFactorIsOneWithAScreenAndTwoWithout)
{
    auto r = makeRecorder();
    EXPECT_EQ(r->scaleFactor(), 1);
    // With no screen listed the scale falls back to 2. The configuration test below relies on this
    // to get doubled sizes.
    server->screenFrames.clear();
    EXPECT_EQ(r->scaleFactor(), 2);
}

TEST_F(ScreenRecorderTest, ConfigurationSizesRatesAndLog)
{
    auto r = makeRecorder();
    server->screenFrames.clear(); // scale 2
    r->setSelectedDisplay(display(1920, 1080));
    // At scale 2 the 1920 by 1080 display becomes 3840 by 2160. Without fluency the interval is a
    // fifth of a second, or 5 frames per second; with it, set further down, a thirtieth.
    auto c = r->streamConfiguration();
    EXPECT_EQ(QSize(c.width, c.height), QSize(3840, 2160));
    EXPECT_DOUBLE_EQ(c.minimumFrameInterval, 1.0 / 5.0);
    EXPECT_EQ(c.queueDepth, 5);
    EXPECT_FALSE(c.capturesAudio);
    // The last record has to be the one streamConfiguration wrote, so it is read before anything
    // else can report. Its sizes are the scaled ones, not those of the display.
    const auto record = reports.records().back();
    EXPECT_EQ(record["message"], "streamConfiguration配置项");
    EXPECT_EQ(record["width"], 3840);
    EXPECT_EQ(record["height"], 2160);

    r->setIsFluency(true);
    r->captureType = CaptureType::window;
    // A selected display but no window: the defaults stay.
    c = r->streamConfiguration();
    // Compared with a default-made configuration instead of fixed numbers, so the check follows
    // the defaults if they change.
    EXPECT_EQ(QSize(c.width, c.height), QSize(CaptureConfiguration{}.width, CaptureConfiguration{}.height));
    EXPECT_DOUBLE_EQ(c.minimumFrameInterval, 1.0 / 30.0);

    // Sizes at scale 2 come out even and are cut down rather than rounded: 801.7 doubled is 1603.4
    // but gives 1602, and 600.2 gives 1200. A frame of 0.6 would be cut to 0 and is raised to 2,
    // so a tiny window still has a picture.
    const struct {
        QRectF frame;
        QSize expected;
    } windows[] = {
        {{0, 0, 801.7, 600.2}, {1602, 1200}},
        {{0, 0, 0.6, 0.6}, {2, 2}},
        {{0, 0, 1440, 900}, {2880, 1800}},
    };
    for (const auto& w : windows) {
        // The same recorder is used throughout, so each selection also has to replace the size of
        // the one before.
        r->setSelectedWindow(window(5, w.frame));
        c = r->streamConfiguration();
        EXPECT_EQ(QSize(c.width, c.height), w.expected);
    }
}

// The frame is looked up in three places: the observed frame if it belongs to this window and is
// not zero, then the window server's list, then the frame stored in the window. Each place holds a
// different size here, so the result tells which one was used.
TEST_F(ScreenRecorderTest, CaptureFramePrefersTheObservedThenTheListedFrame)
{
    auto r = makeRecorder();
    const auto w = window(5, QRectF(1, 2, 300, 200));
    // Unknown to the window server: the window's own frame.
    EXPECT_EQ(r->captureFrame(w), QRectF(1, 2, 300, 200));
    WindowServerWindow listed;
    listed.entry.windowID = 5;
    listed.entry.frame = QRectF(10, 20, 640, 480);
    // The window keeps its old frame of 300 by 200, but the server's entry with the same id now
    // wins.
    server->windows = {listed};
    EXPECT_EQ(r->captureFrame(w), QRectF(10, 20, 640, 480));
    // Observed with a zero frame: still the window server's.
    r->observedWindowID = 5;
    EXPECT_EQ(r->captureFrame(w), QRectF(10, 20, 640, 480));
    // Once it has a size, the observed frame goes before the server's 640 by 480.
    r->observedWindowFrame = QRectF(0, 0, 800, 600);
    EXPECT_EQ(r->captureFrame(w), QRectF(0, 0, 800, 600));
    // Another window is observed.
    r->observedWindowID = 6;
    // The observed frame is still 800 by 600, but it now belongs to window 6, so it must not be
    // used for window 5.
    EXPECT_EQ(r->captureFrame(w), QRectF(10, 20, 640, 480));
}

TEST_F(ScreenRecorderTest, FilterNeedsASelectionAndLeavesOutOwnProcessOnly)
{
    auto r = makeRecorder();
    QString error;
    // A fresh recorder is in display mode, so the missing display is what it reports.
    EXPECT_FALSE(r->contentFilter(&error));
    EXPECT_EQ(error, QStringLiteral("No display selected."));
    r->captureType = CaptureType::window;
    // A display is selected on purpose: in window mode it must not stand in for the missing
    // window.
    r->setSelectedDisplay(display(1920, 1080));
    EXPECT_FALSE(r->contentFilter(&error));
    EXPECT_EQ(error, QStringLiteral("No window selected."));

    r->setSelectedWindow(window(77, QRectF(0, 0, 400, 300)));
    auto filter = r->contentFilter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->type, CaptureType::window);
    EXPECT_EQ(filter->window.windowID, 77u);
    EXPECT_TRUE(filter->excludedApplications.empty());

    const std::int32_t own = std::int32_t(::getpid());
    // The two entries share identifier and name and differ in process id alone. Matching by name
    // would leave out both, so the single exclusion below shows that the process id decides.
    r->availableApps = {{QStringLiteral("twin"), QStringLiteral("Twin"), own + 1},
                        {QStringLiteral("twin"), QStringLiteral("Twin"), own}};
    // Window and display are both selected by now, so the capture type alone chooses which of them
    // the filter is made for.
    r->captureType = CaptureType::display;
    filter = r->contentFilter();
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter->excludedApplications.size(), 1u);
    EXPECT_EQ(filter->excludedApplications[0].processID, own);
}

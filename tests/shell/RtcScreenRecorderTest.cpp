// The screen recorder as the facade and the managers drive it, over the real
// recorder on a fake window server and capture stream.

#include "../capture/CaptureFakes.h"

#include "capture/ScreenRecorder.h"
#include "shell/wiring/RtcScreenRecorder.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <thread>

using capturetest::FakeCaptureStream;
using capturetest::FakeWindowServer;

namespace {

// Sets a real ScreenRecorder behind the port, on a server that offers one display (id 1) and one
// window (id 77). The streams log counts the calls made on the capture stream.
class RtcScreenRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server->content->displays = {{1, 1920, 1080, QRectF(0, 0, 1920, 1080)}};
        ShareableWindow deck;
        deck.windowID = 77;
        deck.title = QStringLiteral("Deck");
        deck.frame = QRectF(100, 100, 800, 600);
        deck.isOnScreen = true;
        deck.owningApplication = ShareableApplication{QStringLiteral("deck"), QStringLiteral("Deck"), 4242};
        server->content->windows = {deck};
        server->content->applications = {*deck.owningApplication};
        ScreenRecorder::Dependencies d;
        d.windowServer = server;
        d.streamFactory = FakeCaptureStream::factory(streams);
        d.audioModule = std::make_shared<capturetest::FakeSpeakerSink>();
        recorder = std::make_unique<ScreenRecorder>(std::move(d));
        // The port gets the recorder itself, not its unique_ptr, so the fixture stays the owner
        // and must drop the port first.
        port = std::make_unique<RtcScreenRecorder>(*recorder, *server);
    }
    void TearDown() override
    {
        // The callback writes to a local variable, so TearDown waits for it, for up to five
        // seconds, before it returns and takes the recorder apart.
        bool stopped = false;
        recorder->stop([&] { stopped = true; });
        QTest::qWaitFor([&] { return stopped; }, 5000);
        port.reset();
        recorder.reset();
    }

    std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
    std::shared_ptr<FakeCaptureStream::Log> streams = std::make_shared<FakeCaptureStream::Log>();
    std::unique_ptr<ScreenRecorder> recorder;
    std::unique_ptr<RtcScreenRecorder> port;
};

} // namespace

TEST_F(RtcScreenRecorderTest, SourcesAreFoundEvenBeforeTheRecorderHasReadItsListsAndSelectedByKind)
{
    ASSERT_TRUE(recorder->shareableDisplays().empty()) << "nothing has read the content yet";
    // The recorder's own list was empty a line ago, so the answer cannot come from lists it had
    // already read.
    EXPECT_TRUE(port->hasSource(1, ScreenRecorderPort::Kind::display));
    EXPECT_TRUE(port->hasSource(77, ScreenRecorderPort::Kind::window));
    // An id counts only together with its kind: 77 is a window, so asking for display 77 finds
    // nothing.
    EXPECT_FALSE(port->hasSource(77, ScreenRecorderPort::Kind::display));
    EXPECT_FALSE(port->hasSource(5, ScreenRecorderPort::Kind::window));

    port->select(77, ScreenRecorderPort::Kind::window);
    EXPECT_EQ(recorder->captureType, CaptureType::window);
    ASSERT_TRUE(recorder->selectedWindow());
    EXPECT_EQ(recorder->selectedWindow()->windowID, 77u);
    port->select(5, ScreenRecorderPort::Kind::display); // unknown: the selection stays
    EXPECT_EQ(recorder->captureType, CaptureType::window);
    port->select(1, ScreenRecorderPort::Kind::display);
    EXPECT_EQ(recorder->captureType, CaptureType::display);
    ASSERT_TRUE(recorder->selectedDisplay());
    EXPECT_EQ(recorder->selectedDisplay()->displayID, 1u);
}

TEST_F(RtcScreenRecorderTest, AStartFromAnotherThreadRunsOnTheMainThreadAndReportsThere)
{
    port->select(1, ScreenRecorderPort::Kind::display);
    // Stays empty until the report comes, which keeps "no answer yet" apart from "failed to
    // start".
    std::optional<bool> started;
    bool onMain = false;
    // join() blocks the main thread until start returns. A start that waited there for the main
    // thread would hang the test, so the work has to be handed over and run later, once qWaitFor
    // below turns the event loop.
    std::thread([&] {
        port->setIsFluency(true);
        port->start(nullptr, [&](bool ok) {
            started = ok;
            onMain = QThread::currentThread() == qApp->thread();
        });
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }, 5000));
    EXPECT_TRUE(*started);
    EXPECT_TRUE(onMain);
    // The fluency setting was made on the other thread as well and must have reached the recorder.
    EXPECT_TRUE(recorder->isFluency());
    // The stream's own start is awaited separately from the report, and exactly one is expected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return streams->count("start") == 1; }, 5000));

    bool stopped = false;
    port->stop([&] { stopped = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped; }, 5000));
    EXPECT_FALSE(recorder->isRunning);
}

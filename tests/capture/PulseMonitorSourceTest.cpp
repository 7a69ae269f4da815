/*
 * Reads the monitor of a private PulseAudio server with a null sink, so the tests need no sound
 * card. In the first test a child process plays a tone into the sink, the source hands each buffer
 * to its callback, and the pipeline cuts the sound into fixed packets that the test measures. The
 * others use the source alone and take the server away or pause it, to show that reading ends and
 * that stop() does not wait for an answer.
 */
#include "capture/AudioPipeline.h"
#include "capture/PulseMonitorSource.h"

#include "support/ChildProcess.h"
#include "support/PrivatePulseServer.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <cstring>

namespace {

// Gives the largest absolute 16-bit sample, so samples 100 and -300 give 300. An empty packet
// gives 0, and an odd last byte is ignored.
int16_t peakOf(const QByteArray& packet)
{
    int16_t peak = 0;
    for (qsizetype i = 0; i + 1 < packet.size(); i += 2) {
        int16_t sample;
        // Copied byte by byte because the packet's data need not be aligned for int16_t.
        std::memcpy(&sample, packet.constData() + i, sizeof sample);
        // -32768 has no positive counterpart in 16 bits, so it counts as 32767 instead of wrapping
        // back to a negative number.
        peak = std::max<int16_t>(peak, sample == INT16_MIN ? INT16_MAX : int16_t(std::abs(sample)));
    }
    return peak;
}

class PulseMonitorSourceTest : public ::testing::Test {
protected:
    // Missing tools skip the test rather than fail it. A skip or a fatal failure here also keeps
    // the test body from running.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty())
            GTEST_SKIP() << "pulseaudio or gst-launch-1.0 is not installed (scripts/setup)";
        ASSERT_TRUE(server.start()) << server.logText().toStdString();
    }

    // Each test gets its own fixture and so a fresh server; one test stopping it does not affect
    // the next.
    testsupport::PrivatePulseServer server{
        {QStringLiteral("module-null-sink sink_name=share_sink rate=48000 channels=2")}};
};

// A tone played to the default sink reaches the pipeline as full packets
// that are not silent.
TEST_F(PulseMonitorSourceTest, ToneOnTheDefaultSinkReachesThePipeline)
{
    int packets = 0;
    int loudPackets = 0;
    auto pipeline = AudioPipeline::create([&](const QByteArray& packet, int32_t frames, int32_t channels, int32_t rate) {
        // 480 frames of 2 channels at 2 bytes make 1920 bytes, which is 10 ms at 48000 Hz.
        EXPECT_EQ(packet.size(), 1920);
        EXPECT_EQ((std::tuple{frames, channels, rate}), (std::tuple{480, 2, 48000}));
        ++packets;
        // A sine at volume 0.5 peaks near 16384, and 10 ms of 440 Hz holds over four periods, so a
        // packet full of tone passes 4000 easily while silence does not.
        if (peakOf(packet) > 4000)
            ++loudPackets;
    });

    PulseMonitorSource source(server.server());
    QString error;
    ASSERT_TRUE(source.start([pipeline](const PcmBuffer& buffer) { pipeline->process(buffer); }, &error))
        << error.toStdString();
    EXPECT_TRUE(source.isRunning());
    QString again;
    // A second start is refused while the first reading runs. The tone below then shows that the
    // refusal did not disturb that reading.
    EXPECT_FALSE(source.start([](const PcmBuffer&) {}, &again));

    testsupport::ChildProcess tone;
    ASSERT_TRUE(tone.start(QStringLiteral("gst-launch-1.0"),
                           {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("is-live=true"),
                            QStringLiteral("wave=sine"), QStringLiteral("freq=440"), QStringLiteral("volume=0.5"),
                            QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"),
                            QStringLiteral("pulsesink"), QStringLiteral("device=share_sink")},
                           {}, server.environment()));
    // Ten loud packets are 100 ms of tone; the long bound also covers launching the player.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(loudPackets >= 10); }, testsupport::waitBound(15000)));
    EXPECT_GE(packets, loudPackets);

    tone.stop();
    source.stop();
    EXPECT_FALSE(source.isRunning());
    // Finishes the queued packets and then the events waiting on this thread, so the count is
    // settled before it is taken as the reference.
    pipeline->waitForQueuedWork();
    QCoreApplication::processEvents();
    const int afterStop = packets;
    QTest::qWait(50);
    EXPECT_EQ(packets, afterStop);
}

// The server going away ends the reading without a hang; a missing server is
// an error at start.
TEST_F(PulseMonitorSourceTest, ServerLossEndsReadingAndNoServerFailsToStart)
{
    PulseMonitorSource source(server.server());
    QString error;
    ASSERT_TRUE(source.start([](const PcmBuffer&) {}, &error)) << error.toStdString();
    server.stop();
    // Nobody has called stop() yet, so the source has to notice the loss by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!source.isRunning()); }, testsupport::waitBound(10000)));
    // A new start tries the server again rather than refusing as running.
    QString restartError;
    EXPECT_FALSE(source.start([](const PcmBuffer&) {}, &restartError));
    EXPECT_FALSE(restartError.isEmpty());
    EXPECT_NE(restartError, QStringLiteral("already running"));
    source.stop();

    PulseMonitorSource nowhere(QStringLiteral("unix:") + QDir::tempPath() + QStringLiteral("/no-such-socket"));
    // Cleared so that any text found afterwards comes from this start.
    error.clear();
    EXPECT_FALSE(nowhere.start([](const PcmBuffer&) {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(nowhere.isRunning());
}

} // namespace

// A sound server that stops answering does not hold up stop(); the reading
// ends by itself once the server is back.
TEST_F(PulseMonitorSourceTest, StopReturnsWhileTheServerDoesNotAnswer)
{
    std::atomic<int> buffers{0};
    // Held by pointer so that the source can be destroyed at a chosen moment, while the server is
    // still paused.
    auto source = std::make_unique<PulseMonitorSource>(server.server());
    QString error;
    ASSERT_TRUE(source->start([&](const PcmBuffer&) { ++buffers; }, &error)) << error.toStdString();
    // A first buffer proves that reading is under way before the server is paused. No tone is
    // needed, since the monitor of an idle sink delivers silence.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(buffers.load() > 0); }, testsupport::waitBound(10000)));
    ASSERT_TRUE(server.pause());
    // Resumes the server on every way out, a failed assertion included. Being declared after
    // source, it runs before source is destroyed on an early return. On the normal path it resumes
    // a second time.
    struct Resume {
        testsupport::PrivatePulseServer& server;
        ~Resume() { server.resume(); }
    } resume{server};
    QTest::qWait(100); // the reader is now blocked on the silent server

    std::atomic<bool> stopped{false};
    // Stop runs on its own thread so that a hang shows up as a timed-out wait instead of blocking
    // the test.
    std::thread stopper([&] {
        source->stop();
        stopped = true;
    });
    const bool returned = QTest::qWaitFor([&] { return stopped.load(); }, testsupport::waitBound(3000));
    if (!returned)
        server.resume(); // let the stop finish, so that the thread can be joined
    // Joined before the checks, because destroying a thread that is still joinable ends the whole
    // program.
    stopper.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(source->isRunning());
    const int afterStop = buffers.load();
    // The source goes while the server is still silent. Resuming then lets a blocked reader wake
    // up, and the unchanged count shows that it no longer calls back.
    source.reset();
    server.resume();
    QTest::qWait(200);
    EXPECT_EQ(buffers.load(), afterStop);
}

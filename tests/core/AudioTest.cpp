/*
 * Exercises recording with immediate playback against an in-memory backend. Starting opens the
 * output, then the input, and then waits until a first event is handled or ten seconds pass. Each
 * time the backend signals that bytes are ready, they are read in pieces of at most one buffer and
 * played, and the packet count grows. The tests cover the size arithmetic, the order of backend
 * calls, failed starts and the time limit. Tests that do not move a clock must supply a first
 * chunk, or the start would wait out the limit.
 */
#include "core/Audio.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Audio queues in memory: recorded bytes are handed in by the test, played
// bytes are kept.
class FakeAudioQueueBackend final : public AudioQueueBackend {
public:
    double defaultInputSampleRate() override { return rate; }

    QString startOutput(const Format& format, qint64 bufferBytes) override
    {
        calls.push_back("startOutput");
        outputFormat = format;
        outputBufferBytes = bufferBytes;
        return failOutput;
    }

    // The callback is kept only when the start succeeds, so after a refused start recorded bytes
    // notify nobody.
    QString startInput(const Format&, qint64 bufferBytes, std::function<void()> ready) override
    {
        calls.push_back("startInput");
        inputBufferBytes = bufferBytes;
        if (!failInput.isEmpty())
            return failInput;
        onReady = std::move(ready);
        if (!firstChunk.isEmpty()) {
            // The device delivers its first buffer through the event loop.
            QMetaObject::invokeMethod(
                qApp, [this] { record(firstChunk); }, Qt::QueuedConnection);
        }
        return {};
    }

    // Hands out at most maxBytes and removes them, so repeated reads drain the queue in order and
    // an empty queue gives 0.
    qint64 read(char* into, qint64 maxBytes) override
    {
        const qint64 n = std::min<qint64>(maxBytes, available.size());
        std::memcpy(into, available.constData(), size_t(n));
        available.remove(0, n);
        return n;
    }

    qint64 play(const char* data, qint64 size) override
    {
        played.append(data, size);
        playSizes.push_back(size);
        return size;
    }

    void stopOutput() override { calls.push_back("stopOutput"); }
    // Forgetting the callback means that bytes recorded after a stop pile up unread.
    void stopInput() override
    {
        calls.push_back("stopInput");
        onReady = nullptr;
    }

    void record(const QByteArray& bytes)
    {
        available += bytes;
        if (onReady)
            onReady();
    }

    // A rate of 0 plays the part of a machine without an input device.
    double rate = 48000;
    QString failOutput;
    QString failInput;
    QByteArray firstChunk;
    std::vector<std::string> calls;
    Format outputFormat;
    qint64 outputBufferBytes = 0;
    qint64 inputBufferBytes = 0;
    std::function<void()> onReady;
    QByteArray available;
    QByteArray played;
    std::vector<qint64> playSizes;
};

struct FixtureAudioTest {
    FixtureAudioTest()
    {
        auto owned = std::make_unique<FakeAudioQueueBackend>();
        // The audio object owns the backend; this pointer is for inspection and is valid only as
        // long as that object.
        backend = owned.get();
        audio = std::make_unique<Audio>(std::move(owned));
    }
    FakeAudioQueueBackend* backend = nullptr;
    std::unique_ptr<Audio> audio;
};

QByteArray pcm(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Byte i is i * 7 cut to eight bits, so byte 37 (259) holds 3. Neighbouring bytes differ,
    // which lets a comparison notice lost or shifted data.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    return bytes;
}

} // namespace

TEST(Audio, BufferSizesFollowTheInputRate)
{
    // Two channels of 16 bits make 4 bytes per frame, and with one frame per packet a packet has 4
    // bytes too.
    const Audio::Format f48 = Audio::streamFormat(48000);
    EXPECT_EQ(f48.channelsPerFrame, 2u);
    EXPECT_EQ(f48.bitsPerChannel, 16u);
    EXPECT_EQ(f48.bytesPerFrame, 4u);
    EXPECT_EQ(f48.bytesPerPacket, 4u);
    EXPECT_EQ(f48.framesPerPacket, 1u);

    // Record buffers hold half a second and reads a tenth: at 48000 that is 24000 * 4 = 96000 and
    // 4800 * 4 = 19200 bytes. At 8000 a read would be 3200 bytes, below the minimum of 16384; at
    // 192000 it would be 76800, above the maximum of 65536. At 11025.5 half a second is 5512.75
    // frames, rounded to 5513, which gives 22052 bytes.
    const struct {
        double rate;
        qint64 recordBytes;
        qint64 readBytes;
        quint32 readPackets;
    } cases[] = {
        {48000, 96000, 19200, 4800},
        {44100, 88200, 17640, 4410},
        {8000, 16000, 16384, 4096},   // raised to the smallest read
        {192000, 384000, 65536, 16384}, // cut to the largest read
        {11025.5, 22052, 16384, 4096},  // frames rounded up
    };
    for (const auto& c : cases) {
        const Audio::Format f = Audio::streamFormat(c.rate);
        EXPECT_EQ(Audio::bufferByteSize(f, f.bytesPerPacket, Audio::bufferSeconds), c.recordBytes) << c.rate;
        const Audio::ReadSize read = Audio::readSize(f, f.bytesPerPacket, Audio::readSeconds);
        EXPECT_EQ(read.bytes, c.readBytes) << c.rate;
        EXPECT_EQ(read.packets, c.readPackets) << c.rate;
    }

    // A packetised format without a frame size.
    Audio::Format packets;
    packets.sampleRate = 48000;
    packets.framesPerPacket = 1024;
    // Half a second is 24000 frames, or 23.4 packets of 1024; only whole packets count, each taken
    // at its largest size of 600 bytes.
    EXPECT_EQ(Audio::bufferByteSize(packets, 600, 0.5), 23 * 600);
    Audio::Format variable = packets;
    variable.framesPerPacket = 0;
    // Without frames per packet a duration cannot be turned into packets, so the largest read
    // decides: 65536 / 1000 gives 65.
    EXPECT_EQ(Audio::readSize(variable, 1000, 0.1).packets, 65u);
}

TEST(Audio, PlaysEveryRecordedBufferBackAndStops)
{
    FixtureAudioTest f;
    f.backend->firstChunk = pcm(1000);
    ASSERT_EQ(f.audio->startRecord(), std::nullopt);
    // startRecord returned after handling the first event: the first buffer.
    EXPECT_EQ(f.backend->played, f.backend->firstChunk);
    // 1000 bytes at 4 bytes per packet.
    EXPECT_EQ(f.audio->recorder().recordPacket, 250);
    EXPECT_TRUE(f.audio->isRunning());
    // The output is opened first, so it can already play when the first recorded buffer comes in.
    EXPECT_EQ(f.backend->calls, (std::vector<std::string>{"startOutput", "startInput"}));
    EXPECT_EQ(f.backend->inputBufferBytes, 96000);
    EXPECT_EQ(f.backend->outputFormat.sampleRate, 48000);
    EXPECT_EQ(f.audio->player().numPacketsToRead, 4800u);
    // All packets have the same size in this format, so no per-packet descriptions are needed.
    EXPECT_TRUE(f.audio->player().packetDescs.empty());
    EXPECT_FALSE(f.audio->player().isDone);

    // More than two buffers at once: each read fills one buffer.
    const QByteArray more = pcm(2 * 96000 + 400);
    f.backend->record(more);
    // The 192400 bytes arrive with one signal and are read until none are left: two full buffers
    // of 96000 and a rest of 400, after the first chunk of 1000.
    EXPECT_EQ(f.backend->playSizes, (std::vector<qint64>{1000, 96000, 96000, 400}));
    EXPECT_EQ(f.backend->played, f.backend->firstChunk + more);
    EXPECT_EQ(f.audio->recorder().recordPacket, 250 + (2 * 96000 + 400) / 4);

    f.audio->stopRecord();
    EXPECT_FALSE(f.audio->isRunning());
    EXPECT_TRUE(f.audio->player().isDone);
    EXPECT_EQ(f.backend->calls,
              (std::vector<std::string>{"startOutput", "startInput", "stopOutput", "stopInput"}));
    f.backend->record(pcm(400));
    EXPECT_EQ(f.backend->playSizes.size(), 4u);
}

TEST(Audio, WithoutAnInputDeviceStartFails)
{
    FixtureAudioTest f;
    f.backend->rate = 0;
    const auto error = f.audio->startRecord();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QStringLiteral("no input device"))) << error->toStdString();
    // The rate is checked before anything is opened, so there is nothing to close again.
    EXPECT_TRUE(f.backend->calls.empty());
    EXPECT_FALSE(f.audio->isRunning());

    // The system's devices: without a microphone (as on a build machine) the same.
    auto system = Audio::systemBackend();
    // With a real microphone the start could succeed, so the failure can only be expected where
    // there is none.
    if (system->defaultInputSampleRate() > 0)
        GTEST_SKIP() << "this machine has an input device";
    Audio real(std::move(system));
    EXPECT_TRUE(real.startRecord().has_value());
    EXPECT_FALSE(real.isRunning());
}

TEST(Audio, AFailedStartLeavesNothingOpen)
{
    {
        FixtureAudioTest f;
        f.backend->failOutput = QStringLiteral("busy");
        EXPECT_EQ(f.audio->startRecord(), QStringLiteral("AudioOutputNewQueue failed (busy)"));
        EXPECT_EQ(f.backend->calls, std::vector<std::string>{"startOutput"});
        EXPECT_FALSE(f.audio->isRunning());
    }
    {
        FixtureAudioTest f;
        f.backend->failInput = QStringLiteral("denied");
        EXPECT_EQ(f.audio->startRecord(), QStringLiteral("AudioQueueNewInput failed (denied)"));
        // The output was already open and is closed again. There is no stopInput, because the
        // input never started.
        EXPECT_EQ(f.backend->calls, (std::vector<std::string>{"startOutput", "startInput", "stopOutput"}));
        EXPECT_FALSE(f.audio->isRunning());

        // Once the device is free, a new start works.
        f.backend->failInput.clear();
        f.backend->firstChunk = pcm(8);
        EXPECT_EQ(f.audio->startRecord(), std::nullopt);
        EXPECT_TRUE(f.audio->isRunning());
    }
}

TEST(Audio, StartAndStopAreGuarded)
{
    FixtureAudioTest f;
    f.audio->stopRecord();
    EXPECT_TRUE(f.backend->calls.empty());

    f.backend->firstChunk = pcm(40);
    ASSERT_EQ(f.audio->startRecord(), std::nullopt);
    // The refused second start must leave the running one alone; the call list below shows no
    // extra start.
    EXPECT_TRUE(f.audio->startRecord().has_value()); // already running
    f.audio->stopRecord();
    f.audio->stopRecord();
    EXPECT_EQ(f.backend->calls,
              (std::vector<std::string>{"startOutput", "startInput", "stopOutput", "stopInput"}));

    // A second recording starts counting afresh.
    ASSERT_EQ(f.audio->startRecord(), std::nullopt);
    // The 40 byte chunk is 10 packets; a count carried over from the first recording would give
    // 20.
    EXPECT_EQ(f.audio->recorder().recordPacket, 10);
}

TEST(Audio, WithNothingHappeningStartReturnsAfterTenSeconds)
{
    testsupport::ManualClock clock;
    FixtureAudioTest f;
    // A leftover event would count as the first one handled and end the wait in startRecord early.
    QCoreApplication::processEvents(); // nothing left over from earlier tests

    std::atomic<bool> returned{false};
    std::atomic<bool> returnedTooEarly{false};
    // startRecord blocks this thread, so another one has to move the clock, and only after the
    // time limit has been registered with it.
    std::thread ticker([&] {
        while (clock.pendingCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.advance(rt::Millis(Audio::runLoopLimitMs - 1));
        // Real time, in which a start that returned one millisecond too soon would set the flag.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        returnedTooEarly = returned.load();
        clock.advance(rt::Millis(1));
    });
    EXPECT_EQ(f.audio->startRecord(), std::nullopt);
    returned = true;
    ticker.join();
    EXPECT_FALSE(returnedTooEarly);
    // Reaching the limit without any event is not an error: the recording goes on.
    EXPECT_TRUE(f.audio->isRunning());
}

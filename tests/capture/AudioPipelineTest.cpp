/*
 * Feeds PCM buffers to an audio pipeline and checks the 10 ms Int16 packets that come out, the
 * bytes left waiting, the log text and the thread the callbacks run on. Packets are cut on a
 * worker and posted to the main thread, so a test hands over its buffers, calls waitForQueuedWork
 * and then deliverPosted before it looks at what the consumer received. A table of cases replayed
 * by one loop covers formats, bad input and draining. Separate tests cover reset, a producer
 * thread, format changes and release while work is queued.
 */
#include "capture/AudioPipeline.h"

#include "runtime/MainThread.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <tuple>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

// One call of the consumer, as recorded. The thread is noted inside the callback because it can't
// be found out afterwards.
struct DeliveredPacket {
    QByteArray bytes;
    int32_t frames = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    bool onMainThread = false;
};

// Bytes numbered 0, 1, 2, ... from `start`, so that order and content show.
QByteArray numberedBytes(int count, int start = 0)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // Values wrap at 256, so byte 1000 is 232. A buffer built with start 1000 therefore carries on
    // exactly where a 1000-byte buffer from 0 ended, and joined packets can be compared with one
    // long run.
    for (int i = 0; i < count; ++i)
        bytes[i] = char((start + i) & 0xff);
    return bytes;
}

// The frame count follows from the bytes: 1000 bytes of stereo are 1000 / (2 × 2) = 250 frames.
// Bytes that don't fill a frame stay in the buffer but aren't counted, and zero channels skip the
// division.
PcmBuffer s16Buffer(int32_t channels, double rate, int byteCount, int start = 0)
{
    PcmBuffer buffer;
    buffer.format = PcmBuffer::SampleFormat::Int16;
    buffer.interleaved = true;
    buffer.channels = channels;
    buffer.sampleRate = rate;
    buffer.frameLength = channels > 0 ? uint32_t(byteCount / (channels * 2)) : 0;
    buffer.bytes = numberedBytes(byteCount, start);
    return buffer;
}

// `planes` holds one vector of samples per channel, all of one length.
PcmBuffer f32Buffer(const std::vector<std::vector<float>>& planes, double rate, bool interleaved)
{
    PcmBuffer buffer;
    buffer.format = PcmBuffer::SampleFormat::Float32;
    buffer.interleaved = interleaved;
    buffer.channels = int32_t(planes.size());
    buffer.sampleRate = rate;
    buffer.frameLength = uint32_t(planes.front().size());
    std::vector<float> samples;
    // Interleaved data goes frame by frame (L0 R0 L1 R1), planar data one whole channel after the
    // other. The frame count is that of one channel in both layouts.
    if (interleaved) {
        for (size_t f = 0; f < planes.front().size(); ++f)
            for (const auto& plane : planes)
                samples.push_back(plane[f]);
    } else {
        for (const auto& plane : planes)
            samples.insert(samples.end(), plane.begin(), plane.end());
    }
    // This constructor copies the samples, so the local vector may go away when the function
    // returns.
    buffer.bytes = QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
    return buffer;
}

QByteArray int16Bytes(const std::vector<int16_t>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(int16_t)));
}

// Runs what the worker has posted to the main thread. Call it on the main thread and after
// waitForQueuedWork, or packets that haven't been cut yet are missed.
void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class AudioPipelineFixture : public ::testing::Test {
protected:
    // The callback writes to the fixture's packets without a lock, which relies on delivery taking
    // place on the main thread, where the tests also read them.
    AudioPipeline::Consumer recorder()
    {
        return [this](const QByteArray& bytes, int32_t frames, int32_t channels, int32_t rate) {
            packets.push_back({bytes, frames, channels, rate, rt::isMainThread()});
        };
    }
    std::vector<DeliveredPacket> packets;
};

// One step of a case: hand over a buffer, or drain.
struct PipelineStep {
    // When this is set the step drains the pipeline and the buffer is ignored.
    bool flush = false;
    PcmBuffer buffer;
};

PipelineStep give(PcmBuffer buffer) { return {false, std::move(buffer)}; }
PipelineStep drainStep() { return {true, {}}; }

struct PacketShape {
    int bytes;
    int32_t frames;
    int32_t channels;
    int32_t sampleRate;
};

// The steps for one pipeline and what must be true after them. An empty console means that nothing
// may be logged. The default format after the steps, 2 channels at 48000 Hz, is what a new
// pipeline reports, so cases whose input is refused leave it as it is.
struct EdgeCase {
    const char* name;
    std::vector<PipelineStep> steps;
    std::vector<PacketShape> packets;
    // Bytes still waiting for a full packet after the last step.
    int remaining;
    std::string console;       // everything written to standard output
    QByteArray firstPacket{};  // checked when not empty
    bool withConsumer = true;
    int32_t channelsAfter = 2;
    int32_t rateAfter = 48000;
};

std::vector<EdgeCase> edgeCases()
{
    std::vector<float> half(480, 0.5f), quarter(480, -0.25f);
    std::vector<int16_t> plannedStereo;
    for (int f = 0; f < 480; ++f) {
        plannedStereo.push_back(16384); // 0.5 × 32767 = 16383.5, rounded away from zero
        // -0.25 × 32767 = -8191.75, which rounds to -8192.
        plannedStereo.push_back(-8192);
    }
    std::vector<float> extremes(480, 0.0f);
    extremes[0] = 2.0f;
    extremes[1] = -3.0f;
    extremes[2] = std::numeric_limits<float>::quiet_NaN();
    extremes[3] = 1.0f;
    extremes[4] = -1.0f;
    std::vector<int16_t> clamped(480, 0);
    // 2.0 and -3.0 are limited to full scale. The scale is 32767 in both directions, so -1.0 gives
    // -32767 and not -32768. Index 2, the NaN, keeps the 0 it was filled with.
    clamped[0] = 32767;
    clamped[1] = -32767;
    clamped[3] = 32767;
    clamped[4] = -32767;

    // The 1000 bytes stay in place, so the frame count alone has to stop this buffer.
    PcmBuffer zeroFrames = s16Buffer(2, 48000, 1000);
    zeroFrames.frameLength = 0;
    PcmBuffer noChannels = s16Buffer(2, 48000, 1000);
    // Changed after building, so the buffer still claims 250 frames and only the channel count is
    // wrong.
    noChannels.channels = 0;
    PcmBuffer negativeRate = s16Buffer(2, -48000, 1000);
    PcmBuffer roundsToZero = s16Buffer(2, 0.4, 1000);
    PcmBuffer shortS16 = s16Buffer(2, 48000, 1000);
    // 480 stereo frames need 1920 bytes, but the buffer holds 1000.
    shortS16.frameLength = 480;
    PcmBuffer shortF32 = f32Buffer({half, quarter}, 48000, false);
    // Two planes of 480 floats are 3840 bytes; one sample less leaves the 3836 named in the
    // expected log line.
    shortF32.bytes.chop(4);
    // 3e9 is above 2147483647, the largest rate an int32_t can hold.
    PcmBuffer hugeRate = s16Buffer(2, 3e9, 1000);

    // A packet is a hundredth of a second: 48000 Hz stereo gives 480 frames × 4 bytes = 1920, so
    // 2000 bytes make one packet and leave 80. At 44100 Hz mono it is 441 × 2 = 882 bytes, at
    // 16000 Hz stereo 160 × 4 = 640, so 700 bytes leave 60. A refused rate touches neither the
    // waiting bytes nor the format, whereas an accepted new format discards the old bytes.
    return {
        {"two 1000-byte buffers at 48 kHz stereo make one packet and leave 80 bytes",
         {give(s16Buffer(2, 48000, 1000)), give(s16Buffer(2, 48000, 1000, 1000))},
         {{1920, 480, 2, 48000}}, 80, "", numberedBytes(1920)},
        {"44.1 kHz mono packets have 882 bytes and 441 frames",
         {give(s16Buffer(1, 44100, 882 * 2 + 10))},
         {{882, 441, 1, 44100}, {882, 441, 1, 44100}}, 10, "", {}, true, 1, 44100},
        {"22050 Hz is refused and the waiting bytes stay",
         {give(s16Buffer(2, 48000, 1000)), give(s16Buffer(2, 22050, 4000))},
         {}, 1000, "AudioPipeline 不支持的音频参数 channels:2 sampleRate:22050\n"},
        {"48 kHz to 16 kHz drops the waiting bytes silently",
         {give(s16Buffer(2, 48000, 1000)), give(s16Buffer(2, 16000, 700, 7))},
         {{640, 160, 2, 16000}}, 60, "", numberedBytes(640, 7), true, 2, 16000},
        {"interleaved s16 passes through byte for byte",
         {give(s16Buffer(2, 48000, 1920, 99))},
         {{1920, 480, 2, 48000}}, 0, "", numberedBytes(1920, 99)},
        {"planar f32 stereo of 480 frames becomes exactly one packet",
         {give(f32Buffer({half, quarter}, 48000, false))},
         {{1920, 480, 2, 48000}}, 0, "", int16Bytes(plannedStereo)},
        {"interleaved f32 is clamped and NaN becomes silence",
         {give(f32Buffer({extremes}, 48000, true))},
         {{960, 480, 1, 48000}}, 0, "", int16Bytes(clamped), true, 1, 48000},
        {"44099.6 Hz is labelled 44100",
         {give(f32Buffer({std::vector<float>(441, 0.1f)}, 44099.6, true))},
         {{882, 441, 1, 44100}}, 0, "", {}, true, 1, 44100},
        {"frame length 0 gives nothing", {give(zeroFrames)}, {}, 0, ""},
        {"no channels gives nothing", {give(noChannels)}, {}, 0, ""},
        {"a negative rate gives nothing", {give(negativeRate)}, {}, 0, ""},
        {"a rate that rounds to 0 gives nothing", {give(roundsToZero)}, {}, 0, ""},
        {"s16 shorter than its frames gives nothing", {give(shortS16)}, {}, 0, ""},
        {"f32 shorter than its frames is a conversion failure",
         {give(shortF32)}, {}, 0,
         "AudioPipeline 音频格式转换失败: f32 planar, 2 ch, 48000 Hz holds 3836 bytes, needs 3840\n"},
        {"a rate beyond 32 bits has no target format",
         {give(hugeRate)}, {}, 0, "AudioPipeline 创建 Int16 目标格式失败\n"},
        {"draining 1000 waiting bytes drops them as the tail",
         {give(s16Buffer(2, 48000, 1000)), drainStep()},
         {}, 0, "AudioPipeline 丢弃尾部不足 10ms 的音频数据: 1000 bytes\n"},
        {"draining after 2000 bytes gives one packet and an 80-byte tail",
         {give(s16Buffer(2, 48000, 2000)), drainStep()},
         {{1920, 480, 2, 48000}}, 0, "AudioPipeline 丢弃尾部不足 10ms 的音频数据: 80 bytes\n"},
        {"draining an empty buffer only completes", {drainStep()}, {}, 0, ""},
        {"without a consumer packets are cut and dropped",
         {give(s16Buffer(2, 48000, 2000))}, {}, 80, "", {}, false},
    };
}

TEST_F(AudioPipelineFixture, EdgeCases)
{
    for (const EdgeCase& c : edgeCases()) {
        SCOPED_TRACE(c.name);
        packets.clear();
        // A case without a consumer passes an empty function. Packets are still cut, which shows
        // in the remaining byte count, but nobody receives them.
        auto pipeline = AudioPipeline::create(c.withConsumer ? recorder() : AudioPipeline::Consumer{});
        // Atomic because the drain's completion runs off the main thread.
        std::atomic<int> completions{0};
        std::atomic<bool> completionOnMain{false};
        testing::internal::CaptureStdout();
        for (const PipelineStep& step : c.steps) {
            if (step.flush) {
                // The completion refers to locals of this loop pass; waitForQueuedWork below makes
                // sure it has run before they go away.
                pipeline->flush([&] {
                    completionOnMain = rt::isMainThread();
                    ++completions;
                });
            } else {
                pipeline->process(step.buffer);
            }
        }
        // The worker writes log lines as well, so the captured output may be read only once its
        // queue is empty.
        pipeline->waitForQueuedWork();
        const std::string console = testing::internal::GetCapturedStdout();
        deliverPosted();

        EXPECT_EQ(console, c.console);
        // Stops here on a wrong count, since the loop below indexes both lists with the same i.
        ASSERT_EQ(packets.size(), c.packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].bytes.size(), c.packets[i].bytes) << "packet " << i;
            EXPECT_EQ(packets[i].frames, c.packets[i].frames) << "packet " << i;
            EXPECT_EQ(packets[i].channels, c.packets[i].channels) << "packet " << i;
            EXPECT_EQ(packets[i].sampleRate, c.packets[i].sampleRate) << "packet " << i;
            EXPECT_TRUE(packets[i].onMainThread);
        }
        if (!c.firstPacket.isEmpty() && !packets.empty()) {
            EXPECT_EQ(packets.front().bytes, c.firstPacket);
        }
        EXPECT_EQ(pipeline->bufferedByteCount(), c.remaining);
        EXPECT_EQ(pipeline->currentChannels(), c.channelsAfter);
        EXPECT_EQ(pipeline->currentSampleRate(), c.rateAfter);
        // Every drain must complete exactly once, even when nothing was waiting.
        const int drains = int(std::count_if(c.steps.begin(), c.steps.end(), [](const auto& s) { return s.flush; }));
        EXPECT_EQ(completions.load(), drains);
        // In cases without a drain the flag simply keeps its initial false.
        EXPECT_FALSE(completionOnMain.load());
    }
}

TEST_F(AudioPipelineFixture, ResetEmptiesTheBufferAndAlwaysLogs)
{
    auto pipeline = AudioPipeline::create(recorder());
    // 100 bytes are less than the 320 of a 16 kHz mono packet, so they stay in the buffer.
    pipeline->process(s16Buffer(1, 16000, 100));
    pipeline->waitForQueuedWork();
    ASSERT_EQ(pipeline->bufferedByteCount(), 100);

    testing::internal::CaptureStdout();
    pipeline->resetBuffer();
    // The second reset finds the buffer empty and must log all the same. The output is read
    // without waiting for the queue, so the line has to be written before resetBuffer returns.
    pipeline->resetBuffer();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "🔄 重置连续缓冲区\n🔄 重置连续缓冲区\n");
    EXPECT_EQ(pipeline->bufferedByteCount(), 0);
    // The format stays: a new buffer of it starts from nothing.
    EXPECT_EQ(pipeline->currentSampleRate(), 16000);
    // Exactly one packet of 160 frames × 2 bytes. Had the earlier 100 bytes survived the reset,
    // 100 would be left over at the end.
    pipeline->process(s16Buffer(1, 16000, 320));
    pipeline->waitForQueuedWork();
    deliverPosted();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(pipeline->bufferedByteCount(), 0);
}

// Buffers handed over on another thread arrive on the main thread, whole and
// in order, as a single stream cut into packets.
TEST_F(AudioPipelineFixture, PacketsFromAWorkerArriveOnTheMainThreadInOrder)
{
    auto pipeline = AudioPipeline::create(recorder());
    constexpr int kBuffers = 60;
    constexpr int kBytes = 1000;
    std::thread producer([&] {
        for (int i = 0; i < kBuffers; ++i)
            pipeline->process(s16Buffer(2, 48000, kBytes, i * kBytes));
    });
    // Joining first ensures that all 60 buffers are queued before the wait begins.
    producer.join();
    pipeline->waitForQueuedWork();
    deliverPosted();

    // 60 × 1000 = 60000 bytes hold 31 whole packets (59520 bytes), with 480 left waiting.
    const int whole = kBuffers * kBytes / 1920;
    ASSERT_EQ(int(packets.size()), whole);
    QByteArray joined;
    for (const DeliveredPacket& packet : packets) {
        EXPECT_TRUE(packet.onMainThread);
        joined += packet.bytes;
    }
    EXPECT_EQ(joined, numberedBytes(whole * 1920));
    EXPECT_EQ(pipeline->bufferedByteCount(), kBuffers * kBytes - whole * 1920);
}

// Packets waiting for the main thread keep the format they were cut with,
// whatever the pipeline's format is by the time they are delivered; the
// consumer in place at delivery is the one called.
TEST_F(AudioPipelineFixture, PacketsKeepTheirFormatAcrossLaterChanges)
{
    std::vector<DeliveredPacket> early;
    auto pipeline = AudioPipeline::create([&](const QByteArray& b, int32_t f, int32_t c, int32_t r) {
        // The thread flag is a fixed value here, as this consumer is expected not to be called at
        // all.
        early.push_back({b, f, c, r, true});
    });
    // The drain logs the tail it drops; capturing keeps that line out of the test's own output.
    testing::internal::CaptureStdout();
    // One 1920-byte packet, 80 bytes waiting. The 16 kHz buffer drops those 80, gives 640 bytes
    // and leaves 60, which the drain discards. The last buffer is exactly one mono packet, so
    // three packets in three formats are posted by the end.
    pipeline->process(s16Buffer(2, 48000, 2000));
    pipeline->process(s16Buffer(2, 16000, 700));
    pipeline->flush();
    pipeline->process(s16Buffer(1, 44100, 882));
    pipeline->waitForQueuedWork();
    testing::internal::GetCapturedStdout();
    // Swapped after the packets were cut but before the main thread handles them, so the choice of
    // consumer has to be made at delivery.
    pipeline->setOnAudioData(recorder());
    deliverPosted();

    EXPECT_TRUE(early.empty());
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ((std::tuple{packets[0].bytes.size(), packets[0].channels, packets[0].sampleRate}), (std::tuple{1920, 2, 48000}));
    EXPECT_EQ((std::tuple{packets[1].bytes.size(), packets[1].channels, packets[1].sampleRate}), (std::tuple{640, 2, 16000}));
    EXPECT_EQ((std::tuple{packets[2].bytes.size(), packets[2].channels, packets[2].sampleRate}), (std::tuple{882, 1, 44100}));
}

// Released with work queued: nothing is delivered later, nothing hangs.
TEST_F(AudioPipelineFixture, ReleasedPipelineDropsQueuedWork)
{
    auto pipeline = AudioPipeline::create(recorder());
    bool completed = false;
    for (int i = 0; i < 10; ++i)
        pipeline->process(s16Buffer(2, 48000, 1920));
    pipeline->flush([&] { completed = true; });
    // The worker may have cut none, some or all of the packets by now. Those already posted must
    // not reach the consumer either, although deliverPosted runs the main loop afterwards.
    pipeline.reset();
    deliverPosted();
    EXPECT_TRUE(packets.empty());
    (void)completed; // may or may not have run before the release
}

// The last owner can be queued work itself (here a drain's completion): the
// worker can't join itself, so the queue is ended from the main thread.
TEST_F(AudioPipelineFixture, LastReleaseOnTheProcessingQueue)
{
    auto pipeline = AudioPipeline::create(recorder());
    std::promise<void> released;
    std::shared_future<void> releasedFuture = released.get_future().share();
    std::weak_ptr<AudioPipeline> weak = pipeline;
    // Holds the worker inside the completion until the main thread has given up its own reference.
    // The future is captured by value because the completion may still be using it after this
    // thread has moved on.
    pipeline->flush([releasedFuture] { releasedFuture.wait(); });
    pipeline.reset();
    released.set_value();
    // The worker drops the last reference once its work is done; the main
    // loop stays out of it.
    const QDeadlineTimer deadline(testsupport::waitBound(5000));
    while (!weak.expired() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(weak.expired());
    // Runs whatever the release has left for the main thread, which must not include a call of the
    // consumer.
    deliverPosted();
    EXPECT_TRUE(packets.empty());
}

} // namespace

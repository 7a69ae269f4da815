// The jitter buffer in front of the microphone ring, driven tick by tick on
// a clock of the test's own: priming, rate control, lateness, skipping
// ahead, concealment and the way back from it.

#include "VirtualAudioScope.h"

#include "room_device/VirtualAudioPCMWriter.h"
#include "room_device/VirtualAudioRealtimeFeeder.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using roomdevicetest::VirtualAudioScope;

namespace {

constexpr std::uint64_t kStart = 1000000000; // 1 s of uptime
// The clock counts nanoseconds. A packet is 480 frames and lasts 10 * kMs, so 48 frames make a
// millisecond and the 5760 used throughout is 120 ms.
constexpr std::uint64_t kMs = 1000000;

// The feeder with every packet it writes kept as the left channel, in order.
struct FeederRun {
    // The callback captures this, so a FeederRun must stay where it was built: a copy's feeder
    // would still write into the old object. feeder is also constructed before packets and left,
    // so no packet may arrive until the constructor body runs.
    FeederRun()
        : feeder([this](const float* frames) {
              ++packets;
              for (int k = 0; k < 480; ++k) {
                  // Frames arrive interleaved, left at 2 * k and right at 2 * k + 1. The two must
                  // be equal, which is why keeping the left one is enough.
                  left.push_back(frames[2 * k]);
                  EXPECT_EQ(frames[2 * k], frames[2 * k + 1]);
              }
          })
    {
        feeder.start(kStart);
    }
    void append(const std::vector<float>& samples) { feeder.append(samples.data(), samples.size()); }
    // One packet, on time.
    void tick() { feeder.tick(feeder.deadline()); }

    VirtualAudioRealtimeFeeder feeder;
    int packets = 0;
    std::vector<float> left;
};

std::vector<float> constant(std::size_t n, float value) { return std::vector<float>(n, value); }

std::vector<float> periodic(std::size_t n, int period, std::size_t from = 0)
{
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = float(0.5 * std::sin(2 * M_PI * double(from + i) / period));
    return out;
}

// The seed is fixed and the unsigned arithmetic wraps, so each run gets the same samples. The
// remainder 0..2000 less 1000, over 2000, lies within -0.5..0.5.
std::vector<float> noise(std::size_t n)
{
    std::vector<float> out(n);
    std::uint32_t state = 12345;
    for (auto& sample : out) {
        state = state * 1664525u + 1013904223u;
        sample = float(int(state >> 8) % 2001 - 1000) / 2000.0f;
    }
    return out;
}

// Takes the half-open range from..to, which must lie inside samples; an empty range gives 0.
float peak(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float p = 0;
    for (std::size_t i = from; i < to; ++i)
        p = std::max(p, std::fabs(samples[i]));
    return p;
}

} // namespace

TEST(VirtualAudioFeederTest, TheReadStepHoldsTheQueueNearTarget)
{
    // Target is 5760 frames. An error of 230 (5990 or 5530) is left alone, while 240 is corrected
    // by 240 / 5760 * 0.02, about 0.083 %. At 12000 the same formula would give 2.2 %, so the
    // limit of 1 % applies, as it does at the low end for 100 and 0.
    const struct {
        std::int64_t queued;
        double step;
    } cases[] = {{6000, 1 + 240.0 / 5760 * 0.02}, {5990, 1.0}, {5760, 1.0}, {5530, 1.0},
                 {5520, 1 - 240.0 / 5760 * 0.02}, {12000, 1.01}, {100, 0.99}, {0, 0.99}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(VirtualAudioRealtimeFeeder::readStep(c.queued), c.step) << c.queued;
}

TEST(VirtualAudioFeederTest, ALateTickCatchesUpWithAtMostEightPackets)
{
    // At 35 ms late, the packets due at 0, 10, 20 and 30 ms make four. At 95 ms ten are due but
    // eight are written, and the deadline stays 15 ms behind for the next tick to make up. At 170
    // ms eight would still leave it 90 ms behind, so the schedule restarts from now.
    const struct {
        std::uint64_t lateMs;
        int packets;
        bool reset;
    } cases[] = {{0, 1, false}, {9, 1, false}, {35, 4, false}, {95, 8, false}, {170, 8, true}};
    for (const auto& c : cases) {
        FeederRun run;
        const std::uint64_t now = run.feeder.deadline() + c.lateMs * kMs;
        run.feeder.tick(now);
        EXPECT_EQ(run.packets, c.packets) << c.lateMs;
        const std::uint64_t expected = c.reset ? now + 10 * kMs : kStart + 10 * kMs + std::uint64_t(c.packets) * 10 * kMs;
        EXPECT_EQ(run.feeder.deadline(), expected) << c.lateMs;
    }
}

TEST(VirtualAudioFeederTest, PlaysOnlyOnceTheQueueIsPrimedAndFadesIn)
{
    FeederRun run;
    run.append(constant(4800, 0.5f)); // 100 ms
    for (int i = 0; i < 3; ++i)
        run.tick();
    EXPECT_EQ(run.left, std::vector<float>(3 * 480, 0.0f)) << "silent while priming";
    EXPECT_FALSE(run.feeder.didPrime());

    // The silent ticks took nothing from the queue, so 4800 + 960 reaches the 5760 target exactly.
    run.append(constant(960, 0.5f)); // 120 ms queued
    run.tick();
    ASSERT_EQ(run.packets, 4);
    const float* packet = run.left.data() + 3 * 480;
    // The ramp starts at 1/64 rather than 0 and reaches full level on its 64th frame.
    for (int j = 0; j < 64; ++j)
        ASSERT_FLOAT_EQ(packet[j], 0.5f * float(j + 1) / 64) << j;
    EXPECT_FLOAT_EQ(packet[64], 0.5f);
    EXPECT_FLOAT_EQ(packet[479], 0.5f);
    // One packet read at step 1.0 moves the position by exactly 480; the three priming packets did
    // not move it.
    EXPECT_DOUBLE_EQ(run.feeder.readPosition(), 480.0);
}

TEST(VirtualAudioFeederTest, MoreThanASecondQueuedSkipsToTheNewest120Milliseconds)
{
    FeederRun run;
    run.append(constant(5760, 0.5f));
    run.tick();
    // 5280 frames are left after the first tick, so this makes 55280, over the 48000 of one
    // second. The skip happens in append itself: the position is checked before the next tick and
    // must be 55760 - 5760 = 50000, past the last 0.5 sample.
    run.append(constant(50000, 0.25f));
    EXPECT_DOUBLE_EQ(run.feeder.readPosition(), double(run.feeder.writeIndex() - 5760));
    run.tick();
    const float* packet = run.left.data() + 480;
    EXPECT_FLOAT_EQ(packet[0], 0.25f / 64) << "fades in again";
    EXPECT_FLOAT_EQ(packet[100], 0.25f);
}

TEST(VirtualAudioFeederTest, ADryQueueRepeatsThePitchPeriodThenFadesToSilence)
{
    const struct {
        const char* what;
        std::vector<float> signal;
        double period; // 0: none
    } cases[] = {
        {"a 480 Hz tone", periodic(5760, 100), 100.0},
        {"noise has no period", noise(5760), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FeederRun run;
        run.append(c.signal);
        // Ends on the first packet with concealed frames. Real samples may come first in that
        // packet, so the count tells how many frames at its end are concealed.
        while (run.feeder.consecutiveConcealedFrameCount() == 0)
            run.tick();
        const int lag = run.feeder.concealmentPitchLag();
        if (c.period > 0) {
            // A whole number of periods (played up to 1 % slower while the queue ran down).
            const double periods = std::round(lag / c.period);
            EXPECT_GE(periods, 1);
            EXPECT_NEAR(lag / periods, c.period, 1.5) << lag;
        } else {
            EXPECT_EQ(lag, 480) << "no period scores: the last 480 frames";
        }
        // Every concealed frame repeats the output one lag earlier.
        const std::size_t firstConcealed = run.left.size() - std::size_t(run.feeder.consecutiveConcealedFrameCount());
        for (std::size_t i = firstConcealed; i < run.left.size(); ++i)
            ASSERT_EQ(run.left[i], run.left[i - std::size_t(lag)]) << i;

        // Full level for 5760 concealed frames, then down to silence over 4800,
        // and silent from then on however long the gap lasts.
        const std::size_t k0 = firstConcealed;
        // Runs one packet past the end of the fade, so the count compared below is taken when the
        // output is already silent.
        while (run.left.size() < k0 + 5760 + 4800 + 480)
            run.tick();
        const int silentCount = run.feeder.consecutiveConcealedFrameCount();
        for (int i = 0; i < 100; ++i)
            run.tick();
        EXPECT_EQ(run.feeder.consecutiveConcealedFrameCount(), silentCount) << "the run's count does not grow on";
        // The first window ends before frame 5760 and is still at full level; the second lies
        // inside the fade.
        EXPECT_GT(peak(run.left, k0 + 5000, k0 + 5700), 0.2f);
        EXPECT_LT(peak(run.left, k0 + 8000, k0 + 8500), peak(run.left, k0 + 5000, k0 + 5700));
        EXPECT_EQ(peak(run.left, k0 + 5760 + 4800, run.left.size()), 0.0f);
    }
}

TEST(VirtualAudioFeederTest, RealSamplesAfterAConcealmentCrossFadeBack)
{
    FeederRun run;
    run.append(periodic(5760, 100));
    while (run.feeder.consecutiveConcealedFrameCount() == 0)
        run.tick();
    // Read before the append, because the lag goes back to 0 once real samples play.
    const int lag = run.feeder.concealmentPitchLag();
    const std::size_t before = run.left.size();
    run.append(constant(5760, 0.25f));
    run.tick();
    for (int j = 0; j < 64; ++j) {
        const float w = float(j + 1) / 64.0f;
        const std::size_t i = before + std::size_t(j);
        // The repeat carries on under the new samples while they fade in: at j = 0 it still has
        // 63/64 of the weight, at j = 63 none. The lag is about 100 or more, so i - lag points to
        // frames written before the cross-fade.
        ASSERT_NEAR(run.left[i], 0.25f * w + run.left[i - std::size_t(lag)] * (1.0f - w), 1e-6f) << j;
    }
    EXPECT_FLOAT_EQ(run.left[before + 64], 0.25f);
    EXPECT_EQ(run.feeder.consecutiveConcealedFrameCount(), 0);
    EXPECT_EQ(run.feeder.concealmentPitchLag(), 0);
}

TEST(VirtualAudioFeederTest, TheWriterFeedsTheRingFromAnyThreadAndStartsEachRunAfresh)
{
    VirtualAudioScope scope;
    VirtualAudioPCMWriter::Options options;
    // Without the thread, packets come only from the realtimeTick calls here, so the write index
    // can be checked exactly.
    options.feederThread = false;
    auto writer = VirtualAudioPCMWriter::create(96000, nullptr, options);
    ASSERT_TRUE(writer);

    writer->enqueueRealtimeSamples(constant(5760, 0.5f)); // stopped: dropped
    writer->startRealtimeFeeder();
    const std::uint64_t start = VirtualAudioRing::monotonicNanoseconds();
    writer->realtimeTick(start);
    EXPECT_EQ(writer->ring().loadWriteFrameIndex(), 480u) << "a silent packet";

    std::thread producer([&] { writer->enqueueRealtimeSamples(constant(5760, 0.5f)); });
    // Joining first makes sure the samples are queued before the tick that should play them.
    producer.join();
    writer->realtimeTick(start + 10 * kMs);
    ASSERT_EQ(writer->ring().loadWriteFrameIndex(), 960u);
    std::vector<float> frames(960);
    // Reads the second packet, frames 480 to 959. Frame 100 of it is past the 64-frame fade-in, so
    // both channels are at full level.
    writer->ring().readFrames(480, frames.data(), 480);
    EXPECT_FLOAT_EQ(frames[2 * 100], 0.5f);
    EXPECT_FLOAT_EQ(frames[2 * 100 + 1], 0.5f);

    // Stopping with false leaves the written frames in the ring; the index falls back to 0 only at
    // the next start.
    writer->stopRealtimeFeeder(false);
    EXPECT_EQ(writer->ring().loadWriteFrameIndex(), 960u);
    writer->startRealtimeFeeder();
    EXPECT_EQ(writer->ring().loadWriteFrameIndex(), 0u) << "a start clears the ring";
    writer->stopRealtimeFeeder(true);
    EXPECT_EQ(writer->ring().loadWriteFrameIndex(), 0u);
}

TEST(VirtualAudioFeederTest, TheFeederThreadKeepsWritingPacketsUntilStopped)
{
    VirtualAudioScope scope;
    auto writer = VirtualAudioPCMWriter::create(96000, nullptr);
    ASSERT_TRUE(writer);
    writer->startRealtimeFeeder();
    writer->enqueueRealtimeSamples(constant(9600, 0.5f));
    // A tick under way as the samples came writes silence (a late one up to
    // eight packets at once); the next takes them: priming, then the fade-in
    // and the queued samples at full level.
    const std::uint64_t queued = writer->ring().loadWriteFrameIndex();
    // Twelve packets leave room for eight silent ones from a late tick, with four more to hold the
    // fade-in and full level.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer->ring().loadWriteFrameIndex() >= queued + 480 * 12; },
                                testsupport::waitBound(10000)));
    const std::uint64_t index = writer->ring().loadWriteFrameIndex();
    // The thread is still writing, so the index is read once and both start and length come from
    // it. The minimum keeps index - count from going below zero early in a run.
    const std::size_t count = std::size_t(std::min<std::uint64_t>(index, 90000));
    std::vector<float> frames(2 * count);
    writer->ring().readFrames(index - count, frames.data(), count);
    // Exact equality checks both sides: the fade-in got to full level and no sample went above it.
    EXPECT_EQ(*std::max_element(frames.begin(), frames.end()), 0.5f);
    writer->stopRealtimeFeeder(false);
    const std::uint64_t stopped = writer->ring().loadWriteFrameIndex();
    // 50 ms is time for five packets, so a thread still running would move the index.
    QTest::qWait(50);
    EXPECT_EQ(writer->ring().loadWriteFrameIndex(), stopped) << "no packet after the stop";
}

// A member's pictures held to meet their voice: a picture arrives with each
// second voice packet, the voice plays through the playout mixer and an
// output whose latency the test sets; each picture is shown no earlier than
// the voice that came with it is heard, follows when that delay changes, a
// few milliseconds a picture, within its bound, and is not held without a
// voice.

#include "webrtc/AudioPlayout.h"
#include "webrtc/PictureHold.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One stretch of the run: the output's latency, and whether the sender speaks.
struct Stretch {
    std::chrono::milliseconds output;
    bool speaks;
    std::chrono::seconds length;
};

struct Shown {
    double atMs = 0;      // since the run started
    double arrivedMs = 0; // the picture's arrival
    double voiceMs = -1;  // when the voice that came with it was heard; -1: none
};

// Voice packets of 20 ms arrive every 20 ms, up to 6 ms late; each carries
// its number as every sample's value, so the output tells when its first
// sample is heard. The output pulls 10 ms every 10 ms, each heard `output`
// after the pull. A picture arrives with every second packet.
std::vector<Shown> run(const std::vector<Stretch>& stretches)
{
    testsupport::ManualClock clock;
    const auto start = rt::clock().steadyNow();
    const auto sinceStart = [&](std::chrono::steady_clock::time_point t) {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(t - start).count()) / 1000.0;
    };
    rtc::PlayoutMixer mixer;
    const int stream = mixer.open();
    mixer.setTaken(true);
    rtc::PictureHold hold;
    std::map<int, double> heardMs; // packet number -> its first sample heard
    std::map<std::int64_t, Shown> pictures;
    std::vector<std::int16_t> out(480);
    std::uint32_t seed = 3;
    int packet = 0;
    std::int64_t nowMs = 0;
    std::int64_t nextPacketMs = 0;
    std::int64_t endMs = 0;
    for (const Stretch& s : stretches) {
        endMs += std::chrono::duration_cast<std::chrono::milliseconds>(s.length).count();
        for (; nowMs < endMs; ++nowMs) {
            if (nowMs >= nextPacketMs) {
                if (s.speaks) {
                    const std::vector<std::int16_t> samples(960, std::int16_t(packet % 30000 + 1));
                    mixer.write(stream, samples.data(), samples.size());
                }
                if (packet % 2 == 0) {
                    rtc::VideoFrame frame;
                    frame.timestampNs = packet;
                    const auto now = rt::clock().steadyNow();
                    hold.add(frame, {320, 180}, now, mixer.delay(stream));
                    pictures[packet].arrivedMs = sinceStart(now);
                }
                ++packet;
                seed = seed * 1664525u + 1013904223u;
                nextPacketMs = std::max(nextPacketMs, std::int64_t(packet) * 20 + std::int64_t(seed >> 8) % 7);
            }
            if (nowMs % 10 == 0) {
                mixer.mix(out.data(), out.size(), s.output);
                const double heardAt = sinceStart(rt::clock().steadyNow()) + double(s.output.count());
                for (std::size_t i = 0; i < out.size(); ++i) {
                    const int n = out[i] - 1;
                    if (out[i] > 0 && !heardMs.count(n))
                        heardMs[n] = heardAt + double(i) / 48.0;
                }
            }
            for (const auto& p : hold.takeDue(rt::clock().steadyNow()))
                pictures[p.frame.timestampNs].atMs = sinceStart(rt::clock().steadyNow());
            clock.advance(1ms);
        }
    }
    mixer.close(stream);
    std::vector<Shown> shown;
    for (auto& [n, p] : pictures) {
        if (p.atMs <= 0)
            continue;
        if (const auto it = heardMs.find(int(n % 30000)); it != heardMs.end())
            p.voiceMs = it->second;
        shown.push_back(p);
    }
    return shown;
}

// The pictures that arrived within [fromMs, toMs).
std::vector<Shown> between(const std::vector<Shown>& shown, double fromMs, double toMs)
{
    std::vector<Shown> part;
    for (const Shown& s : shown)
        if (s.arrivedMs >= fromMs && s.arrivedMs < toMs)
            part.push_back(s);
    return part;
}

double largestChangeOfHoldMs(const std::vector<Shown>& shown)
{
    double largest = 0;
    for (std::size_t i = 1; i < shown.size(); ++i)
        largest = std::max(largest, std::abs((shown[i].atMs - shown[i].arrivedMs) -
                                             (shown[i - 1].atMs - shown[i - 1].arrivedMs)));
    return largest;
}

} // namespace

// The voice heard 35 ms after it arrives, then 150 ms (the output's buffer
// grew), then 600 ms (beyond the bound), then the sender falls silent (a
// muted microphone): each picture is shown within 15 ms of its voice once
// the hold has caught up (well inside the 80 ms a viewer tolerates), the
// hold never moves more than 5 ms from one picture to the next, stops at
// 300 ms, and goes once no voice plays. Before, every picture was shown as
// it arrived: the voice trailed it by its whole delay.
TEST(PictureHold, APictureIsShownWithItsVoiceAndFollowsItsDelayWithinItsBound)
{
    const std::vector<Shown> shown = run({{30ms, true, 20s}, {150ms, true, 20s}, {600ms, true, 10s}, {30ms, false, 5s}});
    ASSERT_GT(shown.size(), 1000u);
    EXPECT_LE(largestChangeOfHoldMs(shown), 5.5);

    struct Window {
        double fromMs;
        double toMs;
    };
    // Where the hold has caught up with the voice.
    for (const Window w : {Window{2000, 20000}, Window{25000, 40000}}) {
        SCOPED_TRACE(w.fromMs);
        const auto part = between(shown, w.fromMs, w.toMs);
        ASSERT_FALSE(part.empty());
        double worst = 0;
        for (const Shown& s : part) {
            ASSERT_GE(s.voiceMs, 0);
            worst = std::max(worst, std::abs(s.atMs - s.voiceMs));
        }
        EXPECT_LE(worst, 15.0);
    }
    // Beyond the bound: held 300 ms, no more.
    for (const Shown& s : between(shown, 45000, 50000))
        EXPECT_NEAR(s.atMs - s.arrivedMs, 300.0, 1.0);
    // No voice: no hold, once it has eased off.
    for (const Shown& s : between(shown, 53000, 55000))
        EXPECT_LE(s.atMs - s.arrivedMs, 1.0);
}

// A picture whose sender has no voice here is shown as it arrives.
TEST(PictureHold, APictureWithoutAVoiceIsNotHeld)
{
    const std::vector<Shown> shown = run({{30ms, false, 3s}});
    ASSERT_GT(shown.size(), 60u);
    for (const Shown& s : shown)
        EXPECT_LE(s.atMs - s.arrivedMs, 1.0);
}

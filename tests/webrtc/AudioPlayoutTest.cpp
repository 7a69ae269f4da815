// The speaker's stream on a private sound server: what the received streams
// bring plays, also after the server ended the stream or went away and came
// back.

#include "PlayoutTone.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioPlayout.h"

#include "support/ManualClock.h"
#include "support/PrivatePulseServer.h"
#include "support/SinkListening.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr double kHz = 600;

// A received stream that brings a tone in real time.
class FarEnd {
public:
    explicit FarEnd(rtc::AudioDeviceModule& adm) : adm_(adm), stream_(adm.openPlayoutStream())
    {
        tone_.emplace(adm, stream_, kHz);
    }
    ~FarEnd()
    {
        tone_.reset();
        adm_.closePlayoutStream(stream_);
    }

private:
    rtc::AudioDeviceModule& adm_;
    const int stream_;
    std::optional<webrtctest::PlayoutTone> tone_;
};

testsupport::Heard heard;

bool plays()
{
    heard = testsupport::listenToSink(QStringLiteral("speaker"), 600, 0.2f);
    // Counted in 10 ms blocks: a tone reads within one crossing pair (50 Hz).
    return heard.soundingShare > 0.8 && std::abs(heard.frequency - kHz) <= 60;
}

QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// A server that ends the stream (killed, as a restarting sound server or
// a mixer tool does) or goes away and comes back: the far end is played
// again without the stream being opened anew. Before, the speaker stayed
// silent until every received stream had closed, the meeting or call over.
TEST(AudioPlayout, PlaysAgainAfterTheSoundServerEndedTheStreamOrWentAwayAndCameBack)
{
    if (!testsupport::PrivatePulseServer::available() ||
        QStandardPaths::findExecutable(QStringLiteral("parecord")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        GTEST_SKIP() << "no pulseaudio";
    testsupport::PrivatePulseServer server({QStringLiteral("module-null-sink sink_name=speaker")});
    ASSERT_TRUE(server.start()) << server.logText().toStdString();
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.server().toUtf8());
    testsupport::ManualClock clock;
    auto& adm = rtc::AudioDeviceModule::shared();
    const auto mode = adm.mode();
    adm.setMode(rtc::AudioDeviceModule::Mode::Devices);
    {
        FarEnd farEnd(adm);
        ASSERT_TRUE(QTest::qWaitFor(plays, testsupport::waitBound(10000)))
            << "not played: " << heard.soundingShare << " sounding at " << heard.frequency << " Hz";

        // The stream ended by the server: started again at once.
        const QString input = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                                  .section('\t', 0, 0);
        ASSERT_FALSE(input.isEmpty());
        pactl({QStringLiteral("kill-sink-input"), input});
        EXPECT_TRUE(QTest::qWaitFor(plays, testsupport::waitBound(10000)))
            << "not played again after the server ended the stream: " << heard.soundingShare << " sounding at "
            << heard.frequency << " Hz";

        // The server away: tried again after two seconds, then four, while
        // it does not answer; played once it does.
        server.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, testsupport::waitBound(10000)))
            << "no new try while the server is away";
        EXPECT_EQ(clock.pendingDelays(), std::vector<rt::Millis>{rt::Millis(2000)});
        clock.advance(rt::Millis(2000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingDelays() == std::vector<rt::Millis>{rt::Millis(4000)}; },
                                    testsupport::waitBound(10000)))
            << "the second try is not later than the first";
        ASSERT_TRUE(server.start()) << server.logText().toStdString();
        EXPECT_FALSE(plays()) << "played before the next try";
        clock.advance(rt::Millis(4000));
        EXPECT_TRUE(QTest::qWaitFor(plays, testsupport::waitBound(10000)))
            << "not played again after the server came back: " << heard.soundingShare << " sounding at "
            << heard.frequency << " Hz";
    }
    // Nothing tried once nothing plays.
    EXPECT_EQ(clock.pendingCount(), 0);
    adm.setMode(mode);
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

namespace {

// A sender whose clock runs `ppm` fast (or slow, below zero) against the
// output's, its 20 ms packets arriving up to `lateMs` late, for `seconds`;
// the output pulls 20 ms every 20 ms. Each sample carries its index (a ramp), so
// the output tells which one plays and how late.
struct DriftRun {
    double firstMinuteMs = 0; // the delay at minute 1
    double mostMs = 0;
    double furthestFromFirstMs = 0; // after minute 1
    double largestJumpMs = 0;
    int jumps = 0;
    int silences = 0; // blocks with silence put in
};

DriftRun runDrift(double ppm, double lateMs = 6.0, std::int64_t seconds = 3600)
{
    testsupport::ManualClock clock;
    rtc::PlayoutMixer mixer;
    const int stream = mixer.open();
    mixer.setTaken(true);
    constexpr int kBlock = 960;
    const std::int64_t kHourMs = seconds * 1000;
    const double packetUs = 20000.0 / (1.0 + ppm * 1e-6);
    std::vector<std::int16_t> packet(kBlock);
    std::vector<std::int16_t> out(kBlock);
    std::int64_t sent = 0;   // packets
    std::int64_t played = 0; // samples
    std::uint32_t seed = 7;
    double arrivalUs = 0;
    bool known = false;
    std::int64_t index = 0; // of the sample read last
    std::int64_t lastPlayed = 0;
    double delay = -1;
    DriftRun run;
    std::int64_t nowMs = 0;
    const auto moveTo = [&](std::int64_t ms) {
        if (ms > nowMs)
            clock.advance(rt::Millis(ms - nowMs));
        nowMs = std::max(nowMs, ms);
    };
    for (std::int64_t pull = 20; pull <= kHourMs; pull += 20) {
        // The packets that arrive before this pull, each at its time.
        while (arrivalUs <= double(pull) * 1000.0) {
            if (sent > 0) {
                moveTo(std::int64_t(arrivalUs / 1000.0));
                for (int i = 0; i < kBlock; ++i)
                    packet[std::size_t(i)] = std::int16_t(std::uint16_t((sent - 1) * kBlock + i));
                mixer.write(stream, packet.data(), packet.size());
            }
            seed = seed * 1664525u + 1013904223u;
            arrivalUs = std::max(arrivalUs, double(sent) * packetUs + double(seed >> 8) / double(1 << 24) * lateMs * 1000.0);
            ++sent;
        }
        moveTo(pull);
        mixer.mix(out.data(), out.size());
        played += kBlock;
        // Silence in the ramp: the queue ran dry.
        if (played > 48000) {
            for (int i = 1; i < kBlock; ++i) {
                if (out[std::size_t(i)] == 0 && out[std::size_t(i - 1)] == 0) {
                    ++run.silences;
                    break;
                }
            }
        }
        // A step cuts or repeats at a block's start: its end plays on.
        const std::int16_t v = out[kBlock - 1];
        if (std::uint16_t(v) != std::uint16_t(out[kBlock - 2] + 1))
            continue;
        // The nearest index of that value to the one expected.
        const std::int64_t expected = known ? index + (played - 1 - lastPlayed) : played - 1;
        index = expected + std::int16_t(std::uint16_t(v) - std::uint16_t(expected));
        known = true;
        lastPlayed = played - 1;
        // When it was said (the sender's clock) to when it is heard.
        const double ms = double(played - 1) / 48.0 - double(index) / 48.0 / (1.0 + ppm * 1e-6);
        if (delay >= 0 && std::abs(ms - delay) > 0.5) {
            ++run.jumps;
            run.largestJumpMs = std::max(run.largestJumpMs, std::abs(ms - delay));
        }
        delay = ms;
        const double at = double(played) / 48000.0;
        if (at < 60.0)
            run.firstMinuteMs = ms;
        if (at >= 10.0)
            run.mostMs = std::max(run.mostMs, ms);
        if (at >= 60.0)
            run.furthestFromFirstMs = std::max(run.furthestFromFirstMs, std::abs(ms - run.firstMinuteMs));
    }
    mixer.close(stream);
    return run;
}

} // namespace

// An hour of a sender whose clock runs 200 ppm fast and of one 200 ppm
// slow (720 ms each way): the delay stays within 20 ms of its first
// minute's, taken up in steps of 2.5 to 10 ms, never by silence put in,
// and the queue stays short. Before, the fast sender's queue grew to
// 200 ms and then lost its oldest samples at every write, and the slow
// one's ran dry again and again.
TEST(AudioPlayout, AnHourOfASenderWhoseClockRunsFastOrSlowKeepsItsDelay)
{
    for (const double ppm : {200.0, -200.0}) {
        SCOPED_TRACE(ppm);
        const DriftRun run = runDrift(ppm);
        EXPECT_LE(run.furthestFromFirstMs, 20.0) << "at minute 1: " << run.firstMinuteMs << " ms";
        EXPECT_LE(run.largestJumpMs, 10.5);
        EXPECT_EQ(run.silences, 0);
        // 720 ms in steps of 2.5 to 10 ms.
        EXPECT_GE(run.jumps, 72);
        EXPECT_LE(run.jumps, 300);
        EXPECT_LE(run.mostMs, 60.0);
    }
}

// Packets up to 6 ms late (a quiet machine) and up to 30 ms late (a busy
// one): what the latest of them finds left already holds their jitter, so
// the buffer keeps only its margin beyond it, without running dry. Before,
// the jitter was kept twice: once in the least a packet found, again in the
// target that least was held to.
TEST(AudioPlayout, AStreamKeepsItsJitterOnceAheadOfTheOutput)
{
    for (const double lateMs : {6.0, 30.0}) {
        SCOPED_TRACE(lateMs);
        const DriftRun run = runDrift(0.0, lateMs, 120);
        EXPECT_EQ(run.silences, 0);
        // Beyond the latest packet's lateness: the margin (5 ms) and the
        // band over the least it may grow by before it shortens (10 ms).
        // Measured 15 and 35 ms; before, 15 and 54.
        EXPECT_LE(run.mostMs, lateMs + 5.0 + 10.0);
    }
}

// The output starts late (the sound server held the new stream, or the
// call connected) with a second of packets queued, then pulls 10 ms every
// 10 ms while 20 ms packets keep coming on time, its pulls at any point
// between two packets: from the first sample on it plays on without a
// gap, only a few packets' worth late. Before, the start kept 5 ms beyond
// its first pull and ran dry at the next one whenever that came before the
// next packet.
TEST(AudioPlayout, AStartAfterABacklogPlaysOnWithoutAGap)
{
    for (const int phaseMs : {0, 1, 5, 9, 10, 15, 19}) {
        SCOPED_TRACE(phaseMs);
        testsupport::ManualClock clock;
        rtc::PlayoutMixer mixer;
        const int stream = mixer.open();
        mixer.setTaken(true);
        // Each sample tells when it was said: an eighth of its index, from 1.
        std::vector<std::int16_t> packet(960);
        std::vector<std::int16_t> out(480);
        std::int64_t sent = 0;
        int gaps = 0;
        double mostLateMs = 0;
        for (std::int64_t ms = 0; ms < 4000; ++ms) {
            if (ms > 0)
                clock.advance(rt::Millis(1));
            if (ms % 20 == 0) {
                for (std::size_t i = 0; i < packet.size(); ++i)
                    packet[i] = std::int16_t(1 + (sent + std::int64_t(i)) / 8);
                mixer.write(stream, packet.data(), packet.size());
                sent += std::int64_t(packet.size());
            }
            if (ms < 1000 + phaseMs || (ms - phaseMs) % 10 != 0)
                continue;
            mixer.mix(out.data(), out.size());
            if (std::any_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; })) {
                ++gaps;
                continue;
            }
            // Said as its packet's end came (sent at 20 ms a packet).
            const double saidMs = double(out.back() - 1) * 8.0 / 48.0;
            mostLateMs = std::max(mostLateMs, double(ms) - saidMs);
        }
        EXPECT_EQ(gaps, 0);
        EXPECT_LE(mostLateMs, 60.0);
        mixer.close(stream);
    }
}

namespace {

// Which end a 2-s stall held up: the listener's whole program (no pull, and
// the packets of those 2 s handed on at once as it goes on), or the sender
// (the pulls go on; once it goes on, 80 ms of what it held come at once).
enum class Stalled { Listener, Sender };

struct StallRun {
    double beforeMs = 0;      // the delay just before the stall
    double caughtUpAfterS = -1; // from the end of the stall to the delay back within 10 ms of it for good
    double largestStepMs = 0; // of the delay from one pull to the next, after the stall's first second
};

StallRun runStall(Stalled which)
{
    testsupport::ManualClock clock;
    rtc::PlayoutMixer mixer;
    const int stream = mixer.open();
    mixer.setTaken(true);
    // Each sample tells when it was said: an eighth of its index, counted
    // around 32000.
    constexpr std::int64_t kWrap = 32000 * 8;
    std::vector<std::int16_t> packet(960);
    std::vector<std::int16_t> out(480);
    std::int64_t sent = 0;
    const auto send = [&] {
        for (std::size_t i = 0; i < packet.size(); ++i)
            packet[i] = std::int16_t(1 + ((sent + std::int64_t(i)) % kWrap) / 8);
        mixer.write(stream, packet.data(), packet.size());
        sent += std::int64_t(packet.size());
    };
    constexpr std::int64_t kStallFrom = 20000;
    constexpr std::int64_t kStallTo = 22000;
    std::vector<std::pair<std::int64_t, double>> delays; // (ms, delay ms) of each pull
    for (std::int64_t ms = 0; ms < 40000; ++ms) {
        if (ms > 0)
            clock.advance(rt::Millis(1));
        const bool stalled = ms >= kStallFrom && ms < kStallTo;
        if (ms % 20 == 0) {
            if (!stalled) {
                if (ms == kStallTo && which == Stalled::Sender)
                    sent += 48 * (kStallTo - kStallFrom - 80);
                // A packet goes once its last sample was said.
                while (sent + 960 <= 48 * ms)
                    send();
            }
        }
        if (ms < 1000 || ms % 10 != 0 || (stalled && which == Stalled::Listener))
            continue;
        mixer.mix(out.data(), out.size());
        if (out.back() == 0)
            continue;
        // The latest time of that value at or before now.
        const std::int64_t heard = 48 * ms;
        std::int64_t said = std::int64_t(out.back() - 1) * 8;
        said += (heard - said) / kWrap * kWrap;
        delays.emplace_back(ms, double(heard - said) / 48.0);
    }
    mixer.close(stream);
    StallRun run;
    for (const auto& [ms, d] : delays)
        if (ms < kStallFrom)
            run.beforeMs = d;
    for (std::size_t i = delays.size(); i-- > 0;) {
        if (delays[i].first < kStallTo)
            break;
        if (std::abs(delays[i].second - run.beforeMs) > 10.0) {
            run.caughtUpAfterS = double(delays[i].first - kStallTo) / 1000.0;
            break;
        }
        run.caughtUpAfterS = 0;
    }
    for (std::size_t i = 1; i < delays.size(); ++i)
        if (delays[i].first >= kStallTo + 1000 && delays[i - 1].first >= kStallTo)
            run.largestStepMs = std::max(run.largestStepMs, std::abs(delays[i].second - delays[i - 1].second));
    return run;
}

} // namespace

// A stall of 2 s at either end: what came late is taken up within a few
// seconds, a step of at most 10 ms at a time once the late burst itself is
// gone, and the delay is back where it was. Before, the stalled listener's
// first packets counted its own pause as theirs (no shortening for 5 s),
// and either end kept the last 20-30 ms of the burst until the 5-s window
// let it go: back 9 s after the stall.
TEST(AudioPlayout, ALateBurstAfterAStallIsTakenUpWithinSeconds)
{
    for (const Stalled which : {Stalled::Listener, Stalled::Sender}) {
        SCOPED_TRACE(which == Stalled::Listener ? "the listener stalled" : "the sender stalled");
        const StallRun run = runStall(which);
        EXPECT_GE(run.caughtUpAfterS, 0.0) << "never back within 10 ms of " << run.beforeMs << " ms";
        EXPECT_LE(run.caughtUpAfterS, 5.0) << "before the stall: " << run.beforeMs << " ms";
        EXPECT_LE(run.largestStepMs, 10.5);
    }
}

// The capture's echo canceller as a user meets it: on a private sound server
// the audio module plays the far end's speech at the loudspeaker (a null
// sink) and captures the microphone (the monitor of another), into which
// the near end's speech is played and, for a room without a headset, the
// loudspeaker comes back through a loopback module at a set level and room
// delay. Speech from espeak-ng at both ends, in turns and at once; what the
// capture hands on is judged in dB: the far voice coming back under what
// the loudspeaker played, the near voice's level and its frames cut while
// both talk.

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioPlayout.h"

#include "support/PulseServerEnvironment.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace rtc;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = kRate / 50; // 20 ms

// A 16-s turn: the near end alone, both, the far end alone, silence.
constexpr double kCycle = 16;
constexpr double kNearFrom = 0, kNearTo = 8;
constexpr double kFarFrom = 5, kFarTo = 13;

testsupport::PulseServerEnvironment* const kSoundServer =
    static_cast<testsupport::PulseServerEnvironment*>(::testing::AddGlobalTestEnvironment(
        new testsupport::PulseServerEnvironment([] {
            return QStringList{
                QStringLiteral("module-null-sink sink_name=loudspeaker"),
                QStringLiteral("module-null-sink sink_name=mic_feed"),
                QStringLiteral("module-remap-source master=mic_feed.monitor source_name=mic"),
            };
        })));

QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(testsupport::waitBound(10000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The loudspeaker heard in the microphone after `ms` at `gain`; what
// unloads it.
class RoomLoop {
public:
    RoomLoop(double gain, int ms)
    {
        module_ = pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                         QStringLiteral("source=loudspeaker.monitor"), QStringLiteral("sink=mic_feed"),
                         QStringLiteral("latency_msec=%1").arg(ms), QStringLiteral("source_dont_move=true"),
                         QStringLiteral("sink_dont_move=true")});
        // Its sink input takes the level (a share of full scale, linear).
        const bool found = QTest::qWaitFor(
            [&] {
                QString input;
                for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}).split('\n')) {
                    const QString l = line.trimmed();
                    if (l.startsWith(QStringLiteral("Sink Input #")))
                        input = l.mid(12);
                    else if (l == QStringLiteral("Owner Module: ") + module_) {
                        pactl({QStringLiteral("set-sink-input-volume"), input, QString::number(gain)});
                        return true;
                    }
                }
                return false;
            },
            testsupport::waitBound(5000));
        EXPECT_TRUE(found) << "no sink input of the loopback module " << module_.toStdString();
    }
    ~RoomLoop() { pactl({QStringLiteral("unload-module"), module_}); }

private:
    QString module_;
};

// espeak-ng's reading of `text` in `voice`, at 48 kHz, its talk at -20 dBFS.
std::vector<double> speech(const QString& text, const QString& voice)
{
    QTemporaryDir dir;
    const QString wav = dir.path() + QStringLiteral("/s.wav");
    QProcess p;
    p.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("150"),
                                          QStringLiteral("-w"), wav, text});
    p.waitForFinished(testsupport::waitBound(60000));
    std::ifstream in(wav.toStdString(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44)
        return {};
    std::uint32_t rate = 0;
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::vector<double> x((bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < x.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + 44 + 2 * i, 2);
        x[i] = v / 32768.0;
    }
    // Linear interpolation to 48 kHz is enough for speech levels.
    std::vector<double> y(std::size_t(double(x.size()) * kRate / rate));
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double at = double(i) * rate / kRate;
        const std::size_t k = std::min(std::size_t(at), x.size() - 2);
        y[i] = x[k] + (x[k + 1] - x[k]) * (at - double(k));
    }
    // Loud 20-ms frames set the level: their mean power to -20 dBFS.
    double loudest = 0;
    std::vector<double> e;
    for (std::size_t i = 0; i + kFrame <= y.size(); i += kFrame) {
        double s = 0;
        for (int k = 0; k < kFrame; ++k)
            s += y[i + k] * y[i + k];
        e.push_back(s / kFrame);
        loudest = std::max(loudest, e.back());
    }
    double sum = 0;
    int n = 0;
    for (double v : e) {
        if (v > loudest * 0.0025) {
            sum += v;
            ++n;
        }
    }
    const double g = n ? 0.1 / std::sqrt(sum / n) : 1;
    for (double& v : y)
        v *= g;
    return y;
}

// Sample `n` of a voice looped over the run, sounding only in [from, to) of
// each turn.
double turn(const std::vector<double>& voice, long long n, double from, double to)
{
    const double t = std::fmod(double(n) / kRate, kCycle);
    return t >= from && t < to ? voice[std::size_t(n % (long long)voice.size())] : 0.0;
}

double db(double meanSquare)
{
    return 10 * std::log10(meanSquare + 1e-20);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sound laid out on the run's timeline: sample k is at `start` + k / kRate.
struct Timeline {
    std::mutex mutex;
    std::optional<Clock::time_point> start;
    std::vector<double> samples;

    // `count` samples that began at `at`: the first block places the whole.
    void add(const std::int16_t* s, std::size_t count, Clock::time_point at)
    {
        std::lock_guard lock(mutex);
        if (!start)
            start = at;
        for (std::size_t i = 0; i < count; ++i)
            samples.push_back(s[i] / 32768.0);
    }
    bool begun()
    {
        std::lock_guard lock(mutex);
        return start.has_value();
    }
    // Power over [from, to) seconds of the run that began at `run`.
    double power(Clock::time_point run, double from, double to, double shift = 0)
    {
        std::lock_guard lock(mutex);
        if (!start)
            return 0;
        const double offset = std::chrono::duration<double>(run - *start).count() + shift;
        const long long a = std::max(0LL, (long long)((from + offset) * kRate));
        const long long b = std::min((long long)samples.size(), (long long)((to + offset) * kRate));
        double s = 0;
        for (long long i = a; i < b; ++i)
            s += samples[std::size_t(i)] * samples[std::size_t(i)];
        return b > a ? s / double(b - a) : 0;
    }
    std::vector<double> frames(Clock::time_point run, double from, double to, double shift = 0)
    {
        std::vector<double> out;
        for (double t = from; t + 0.02 <= to; t += 0.02)
            out.push_back(power(run, t, t + 0.02, shift));
        return out;
    }
};

// The loudspeaker heard at `gain` (of full scale) after `ms`.
struct Room {
    double gain;
    int ms;
};

struct Case {
    const char* name;
    std::optional<Room> room; // none: a headset
};

// Turns of each case; the far voice coming back is judged from the second
// on, the near voice from the first.
constexpr int kTurns = 2;

struct Reading {
    double t = 0;
    double farUnderPlayed = 0; // where the far end talks alone
    double nearDoubleTalkDb = 0; // the near voice's gain while both talk, against alone
    double nearCut = 0;        // share of its talking frames cut by more than 10 dB then
};

std::ostream& operator<<(std::ostream& os, const Reading& r)
{
    return os << "turn at " << r.t << " s: the far voice " << std::round(r.farUnderPlayed * 10) / 10
              << " dB under what was played; while both talk the near voice " << std::round(r.nearDoubleTalkDb * 10) / 10
              << " dB, " << std::round(r.nearCut * 1000) / 10 << " % of its frames cut";
}

class EchoThroughSoundServer : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(EchoThroughSoundServer, TakesTheFarVoiceOffAndLeavesTheNearVoice)
{
    if (!kSoundServer->server())
        GTEST_SKIP() << "no sound server";
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "no espeak-ng";
    const Case& c = GetParam();
    const std::vector<double> nearVoice =
        speech(QStringLiteral("The quarterly report is ready for review. Sales in the northern region grew by eleven "
                              "percent, while the southern offices stayed flat. We expect the new product line to "
                              "ship in March, provided the supplier delivers the parts on time."),
               QStringLiteral("en-us"));
    const std::vector<double> farVoice =
        speech(QStringLiteral("Thank you, that sounds reasonable. I have a question about the budget for the second "
                              "quarter. Could we move some of the travel money to the training programme? Our team "
                              "has grown, and six new colleagues still need their onboarding sessions."),
               QStringLiteral("en-us+f3"));
    ASSERT_GT(nearVoice.size(), std::size_t(kRate * 5));
    ASSERT_GT(farVoice.size(), std::size_t(kRate * 5));
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("loudspeaker")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});

    std::optional<RoomLoop> loop;
    if (c.room)
        loop.emplace(c.room->gain, c.room->ms);

    auto& adm = AudioDeviceModule::shared();
    adm.setMode(AudioDeviceModule::Mode::Devices);
    Timeline sent, said, played;
    const int sink = adm.addCaptureSink(true, [&](const std::int16_t* s, std::size_t count) {
        sent.add(s, count, Clock::now() - std::chrono::microseconds(count * 1000000 / kRate));
    });
    const int stream = adm.openPlayoutStream();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.begun(); },
                                testsupport::waitBound(10000)))
        << "the capture handed nothing on";

    // The near end talks into the microphone's feed, pulled by the sound server.
    std::atomic<long long> nearAt{0};
    const Clock::time_point run = Clock::now() + std::chrono::milliseconds(300);
    auto mouth = PulsePlayout::start("mic_feed", [&](std::int16_t* out, std::size_t count, std::chrono::microseconds ahead) {
        const Clock::time_point heard = Clock::now() + ahead;
        long long n = nearAt;
        if (n == 0 && heard < run) {
            std::fill(out, out + count, 0);
            return;
        }
        if (n == 0)
            n = (long long)(std::chrono::duration<double>(heard - run).count() * kRate);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = std::int16_t(std::lround(turn(nearVoice, n + (long long)i, kNearFrom, kNearTo) * 32767));
        said.add(out, count, heard);
        nearAt = n + (long long)count;
    });
    ASSERT_TRUE(mouth) << "the near end cannot talk into the microphone's feed";

    // The far end's speech, written as a received stream is: 10 ms at a time.
    std::vector<std::int16_t> block(kRate / 100);
    const double seconds = kTurns * kCycle;
    for (long long n = 0; n < (long long)(seconds * kRate); n += (long long)block.size()) {
        std::this_thread::sleep_until(run + std::chrono::microseconds(n * 1000000 / kRate));
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = std::int16_t(std::lround(turn(farVoice, n + (long long)i, kFarFrom, kFarTo) * 32767));
        played.add(block.data(), block.size(), run + std::chrono::microseconds(n * 1000000 / kRate));
        adm.writePlayout(stream, block.data(), block.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    mouth.reset();
    adm.closePlayoutStream(stream);
    adm.removeCaptureSink(sink);

    // Where the near voice is in what was sent: the lag of the best match
    // of their 20-ms envelopes over the first turn's near end alone.
    const std::vector<double> ns = said.frames(run, 0.5, 4.8);
    double bestLag = 0, best = -2;
    for (double lag = -0.3; lag <= 0.5; lag += 0.005) {
        const std::vector<double> os = sent.frames(run, 0.5 + lag, 4.8 + lag);
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        const std::size_t m = std::min(ns.size(), os.size());
        for (std::size_t i = 0; i < m; ++i) {
            const double x = db(ns[i]), y = db(os[i]);
            sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
        const double r = (m * sxy - sx * sy) / std::sqrt((m * sxx - sx * sx) * (m * syy - sy * sy) + 1e-20);
        if (r > best)
            best = r, bestLag = lag;
    }
    ASSERT_GT(best, 0.6) << "the near voice is not in what was sent";

    // Frames where the near end talks, their gain from what was said to what
    // was sent.
    const auto gains = [&](double from, double to) {
        std::vector<double> g;
        const std::vector<double> a = said.frames(run, from, to);
        const std::vector<double> b = sent.frames(run, from + bestLag, to + bestLag);
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (db(a[i]) > -40)
                g.push_back(db(b[i]) - db(a[i]));
        return g;
    };
    for (int turnIndex = 0; turnIndex < kTurns; ++turnIndex) {
        const double t0 = turnIndex * kCycle;
        Reading r;
        r.t = t0;
        // 5 s after the far end began, to the end of its talk alone.
        r.farUnderPlayed = db(played.power(run, t0 + kFarFrom + 5, t0 + kFarTo - 0.2)) -
                           db(sent.power(run, t0 + kFarFrom + 5 + bestLag, t0 + kFarTo - 0.2 + bestLag));
        const double alone = median(gains(t0 + kNearFrom + 0.5, t0 + kFarFrom - 0.2));
        const std::vector<double> both = gains(t0 + kFarFrom + 0.3, t0 + kNearTo - 0.2);
        r.nearDoubleTalkDb = median(both) - alone;
        r.nearCut = both.empty() ? 1.0
                                 : double(std::count_if(both.begin(), both.end(),
                                                        [&](double g) { return g < alone - 10; })) /
                                       double(both.size());
        SCOPED_TRACE(::testing::Message() << r);
        std::cout << c.name << ": " << r << std::endl;
        if (c.room && turnIndex > 0)
            EXPECT_GE(r.farUnderPlayed, 30.0);
        EXPECT_NEAR(r.nearDoubleTalkDb, 0.0, 3.0);
        EXPECT_LE(r.nearCut, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Capture, EchoThroughSoundServer,
    ::testing::Values(Case{"Headset", std::nullopt}, Case{"QuietRoom", Room{0.1, 1}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

#pragma once

// A microphone that hears the loudspeaker, as a user meets it through the
// sound server: the audio module plays the far end's speech at the default
// sink and captures the default source, while the near end's speech is
// played into the microphone's feed. Speech from espeak-ng at both ends, in
// 16-s turns (the near end alone, both, the far end alone, silence); what
// the capture hands on is read per turn in dB. The room between loudspeaker
// and microphone (or none: a headset) is the caller's.

#include "support/WaitBound.h"
#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioPlayout.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport::echoturns {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kFrame = kRate / 50; // 20 ms

constexpr double kCycle = 16;
constexpr double kNearFrom = 0, kNearTo = 8;
constexpr double kFarFrom = 5, kFarTo = 13;

// espeak-ng's reading of `text` in `voice`, at 48 kHz, its talk at -20 dBFS.
inline std::vector<double> speech(const std::string& text, const std::string& voice)
{
    char folder[] = "/tmp/zt-echoloop.XXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::string wav = std::string(folder) + "/s.wav";
    const std::string command = "espeak-ng -v '" + voice + "' -s 150 -w '" + wav + "' '" + text + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(wav.c_str());
    rmdir(folder);
    if (status != 0 || bytes.size() < 44)
        return {};
    std::uint32_t rate = 0;
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::vector<double> x((bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < x.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + 44 + 2 * i, 2);
        x[i] = v / 32768.0;
    }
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
    for (double v : e)
        if (v > loudest * 0.0025)
            sum += v, ++n;
    const double g = n ? 0.1 / std::sqrt(sum / n) : 1;
    for (double& v : y)
        v *= g;
    return y;
}

inline double turn(const std::vector<double>& voice, long long n, double from, double to)
{
    const double t = std::fmod(double(n) / kRate, kCycle);
    return t >= from && t < to ? voice[std::size_t(n % (long long)voice.size())] : 0.0;
}

inline double db(double meanSquare)
{
    return 10 * std::log10(meanSquare + 1e-20);
}

inline double median(std::vector<double> v)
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

    // Room for `seconds` of sound up front: growing it later copies
    // megabytes inside the sound server's callbacks, on a busy machine long
    // enough for the near end's stream to run out (heard late from then on)
    // and for the capture to stall.
    explicit Timeline(double seconds) { samples.reserve(std::size_t(seconds * kRate)); }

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
    double power(Clock::time_point run, double from, double to)
    {
        std::lock_guard lock(mutex);
        if (!start)
            return 0;
        const double offset = std::chrono::duration<double>(run - *start).count();
        const long long a = std::max(0LL, (long long)((from + offset) * kRate));
        const long long b = std::min((long long)samples.size(), (long long)((to + offset) * kRate));
        double s = 0;
        for (long long i = a; i < b; ++i)
            s += samples[std::size_t(i)] * samples[std::size_t(i)];
        return b > a ? s / double(b - a) : 0;
    }
    std::vector<double> frames(Clock::time_point run, double from, double to)
    {
        std::vector<double> out;
        for (double t = from; t + 0.02 <= to; t += 0.02)
            out.push_back(power(run, t, t + 0.02));
        return out;
    }
};

// One turn's readings.
struct Reading {
    double t = 0;              // its start, s
    double farUnderPlayed = 0; // where the far end talks alone, from 5 s after it began
    double nearDoubleTalkDb = 0; // the near voice's gain while both talk, against alone
    double nearCut = 0;        // share of its talking frames cut by more than 10 dB then
};

inline std::ostream& operator<<(std::ostream& os, const Reading& r)
{
    return os << "turn at " << r.t << " s: the far voice " << std::round(r.farUnderPlayed * 10) / 10
              << " dB under what was played; while both talk the near voice " << std::round(r.nearDoubleTalkDb * 10) / 10
              << " dB, " << std::round(r.nearCut * 1000) / 10 << " % of its frames cut";
}

struct Run {
    std::string error; // empty: the run went through
    std::vector<Reading> turns;
};

// `turns` turns through the capture, the near end talking into `feed`;
// `farTurn` (if any) is called, on a thread of its own, as the far end
// starts talking in each turn, with the turn's index.
inline Run talk(const std::string& feed, int turns, std::function<void(int)> farTurn = {})
{
    using rtc::AudioDeviceModule;
    using rtc::PulsePlayout;
    Run out;
    const std::vector<double> nearVoice =
        speech("The quarterly report is ready for review. Sales in the northern region grew by eleven percent, while "
               "the southern offices stayed flat. We expect the new product line to ship in March, provided the "
               "supplier delivers the parts on time.",
               "en-us");
    const std::vector<double> farVoice =
        speech("Thank you, that sounds reasonable. I have a question about the budget for the second quarter. Could "
               "we move some of the travel money to the training programme? Our team has grown, and six new "
               "colleagues still need their onboarding sessions.",
               "en-us+f3");
    if (nearVoice.size() < std::size_t(kRate * 5) || farVoice.size() < std::size_t(kRate * 5)) {
        out.error = "espeak-ng made no speech";
        return out;
    }

    auto& adm = AudioDeviceModule::shared();
    adm.setMode(AudioDeviceModule::Mode::Devices);
    // The run, the waits about it and some to spare.
    const double lasts = turns * kCycle + 15;
    Timeline sent(lasts), said(lasts), played(lasts);
    const int sink = adm.addCaptureSink(true, [&](const std::int16_t* s, std::size_t count) {
        sent.add(s, count, Clock::now() - std::chrono::microseconds(count * 1000000 / kRate));
    });
    const int stream = adm.openPlayoutStream();
    const Clock::time_point asked = Clock::now();
    while (!sent.begun()) {
        if (Clock::now() - asked > std::chrono::milliseconds(waitBound(10000))) {
            out.error = "the capture handed nothing on";
            adm.closePlayoutStream(stream);
            adm.removeCaptureSink(sink);
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The near end talks into the microphone's feed, pulled by the sound server.
    std::atomic<long long> nearAt{0};
    const Clock::time_point run = Clock::now() + std::chrono::milliseconds(300);
    auto mouth = PulsePlayout::start(feed, [&](std::int16_t* out, std::size_t count, std::chrono::microseconds ahead) {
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
    if (!mouth) {
        out.error = "the near end cannot talk into " + feed;
        adm.closePlayoutStream(stream);
        adm.removeCaptureSink(sink);
        return out;
    }

    // The far end's speech, written as a received stream is: 10 ms at a time.
    std::vector<std::int16_t> block(kRate / 100);
    std::vector<std::thread> calls;
    for (long long n = 0; n < (long long)(turns * kCycle * kRate); n += (long long)block.size()) {
        std::this_thread::sleep_until(run + std::chrono::microseconds(n * 1000000 / kRate));
        const long long inTurn = n % (long long)(kCycle * kRate), farFrom = (long long)(kFarFrom * kRate);
        if (farTurn && inTurn <= farFrom && inTurn + (long long)block.size() > farFrom)
            calls.emplace_back(farTurn, int(n / (long long)(kCycle * kRate)));
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = std::int16_t(std::lround(turn(farVoice, n + (long long)i, kFarFrom, kFarTo) * 32767));
        played.add(block.data(), block.size(), run + std::chrono::microseconds(n * 1000000 / kRate));
        adm.writePlayout(stream, block.data(), block.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (std::thread& call : calls)
        call.join();
    mouth.reset();
    adm.closePlayoutStream(stream);
    adm.removeCaptureSink(sink);

    // Where the near voice is in what was sent: the lag of the best match of
    // their 20-ms envelopes over the first turn's near end alone.
    const std::vector<double> ns = said.frames(run, 0.5, 4.8);
    double lag = 0, best = -2;
    for (double l = -0.3; l <= 0.5; l += 0.005) {
        const std::vector<double> os = sent.frames(run, 0.5 + l, 4.8 + l);
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        const std::size_t m = std::min(ns.size(), os.size());
        for (std::size_t i = 0; i < m; ++i) {
            const double x = db(ns[i]), y = db(os[i]);
            sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
        const double r = (m * sxy - sx * sy) / std::sqrt((m * sxx - sx * sx) * (m * syy - sy * sy) + 1e-20);
        if (r > best)
            best = r, lag = l;
    }
    if (best < 0.6) {
        out.error = "the near voice is not in what was sent (match " + std::to_string(best) + ")";
        return out;
    }
    const auto gains = [&](double from, double to) {
        std::vector<double> g;
        const std::vector<double> a = said.frames(run, from, to);
        const std::vector<double> b = sent.frames(run, from + lag, to + lag);
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (db(a[i]) > -40)
                g.push_back(db(b[i]) - db(a[i]));
        return g;
    };
    for (int t = 0; t < turns; ++t) {
        const double t0 = t * kCycle;
        // 5 s after the far end began, to the end of its talk alone.
        const double far = db(played.power(run, t0 + kFarFrom + 5, t0 + kFarTo - 0.2)) -
                           db(sent.power(run, t0 + kFarFrom + 5 + lag, t0 + kFarTo - 0.2 + lag));
        const double alone = median(gains(t0 + kNearFrom + 0.5, t0 + kFarFrom - 0.2));
        const std::vector<double> both = gains(t0 + kFarFrom + 0.3, t0 + kNearTo - 0.2);
        const double cut = both.empty() ? 1.0
                                        : double(std::count_if(both.begin(), both.end(),
                                                               [&](double g) { return g < alone - 10; })) /
                                              double(both.size());
        out.turns.push_back({t0, far, median(both) - alone, cut});
    }
    return out;
}

} // namespace testsupport::echoturns

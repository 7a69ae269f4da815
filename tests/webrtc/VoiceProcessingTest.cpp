// The capture's voice processing over minutes, fed faster than real time
// through the elements and the echo canceller the capture runs: a steady
// tone as the near end's voice, the far end's sound (a tone, or speech-like
// bursts) played at the loudspeaker, and a microphone that hears the
// loudspeaker at -20 dB or not at all (a headset). Judged per 30 s as the far
// end would hear it, from 50-ms pieces.

#include "webrtc/GstSupport.h"
#include "webrtc/VoiceProcessing.h"

#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <vector>

using namespace rtc;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;
constexpr int kPiece = kRate / 20;
constexpr int kReadingSeconds = 30;
constexpr double kNearHz = 550;
constexpr double kNearAmplitude = 0.3; // -13.5 dBFS, the journeys' microphones
constexpr double kFarHz = 1000;
constexpr double kFarAmplitude = 0.2;
// Where the loudspeaker is heard the near end talks in spurts: 2 s of its
// tone, 1 s of silence.
constexpr int kTalk = 2 * kRate;
constexpr int kPause = kRate;

enum class Far { Tone, Bursts };

// The far end's sound, 10 ms at a time: a steady tone, or bursts of 150 to
// 600 ms of a tone between 300 and 900 Hz with gaps of 100 to 500 ms.
class FarEnd {
public:
    explicit FarEnd(Far kind) : kind_(kind) {}

    void next(std::vector<double>& out)
    {
        for (double& v : out) {
            if (kind_ == Far::Tone) {
                v = kFarAmplitude * std::sin(2 * std::numbers::pi * kFarHz * double(n_++) / kRate);
                continue;
            }
            if (left_ == 0) {
                burst_ = !burst_;
                left_ = burst_ ? int(std::uniform_real_distribution<>(0.15, 0.6)(rng_) * kRate)
                               : int(std::uniform_real_distribution<>(0.1, 0.5)(rng_) * kRate);
                length_ = left_;
                hz_ = std::uniform_real_distribution<>(300, 900)(rng_);
            }
            const int k = length_ - left_--;
            const double ramp = std::min(1.0, std::min(k, length_ - k) / (0.01 * kRate));
            v = burst_ ? kFarAmplitude * ramp * std::sin(2 * std::numbers::pi * hz_ * k / kRate) : 0.0;
        }
    }

private:
    Far kind_;
    long long n_ = 0;
    std::mt19937 rng_{11};
    bool burst_ = true;
    int left_ = 0;
    int length_ = 0;
    double hz_ = 0;
};

double goertzel(const std::int16_t* x, int n, double hz)
{
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double s = x[i] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return 2 * (s1 * s1 + s2 * s2 - k * s1 * s2) / (double(n) * n);
}

double db(double meanSquare)
{
    return 10 * std::log10(meanSquare + 1e-20);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One 30-s reading of what the processing sent.
struct Reading {
    double nearDb = 0; // the near end's tone, while it talks
    double nearOverRest = 0;
    double hz = 0; // by zero crossings
    // What was sent while the near end paused and the far end played, under
    // what was played.
    double farUnderPlayed = 0;
};

std::ostream& operator<<(std::ostream& os, const Reading& r)
{
    return os << "near " << std::round(r.nearDb * 10) / 10 << " dBFS at " << r.hz << " Hz, "
              << std::round(r.nearOverRest * 10) / 10 << " dB over the rest; in its pauses "
              << std::round(r.farUnderPlayed * 10) / 10 << " dB under what was played";
}

// `talking` and `paused`: whether the near end talked, or was silent, through
// each piece and the 100 ms before it.
Reading judge(const std::vector<std::int16_t>& sent, const std::vector<double>& played,
              const std::vector<bool>& talking, const std::vector<bool>& paused)
{
    std::vector<double> near, ratio, hz, farBack;
    for (std::size_t i = 0, n = 0; i + kPiece <= sent.size(); i += kPiece, ++n) {
        const std::int16_t* p = sent.data() + i;
        double total = 0, playedPower = 0;
        int crossings = 0;
        for (int k = 0; k < kPiece; ++k) {
            total += (p[k] / 32768.0) * (p[k] / 32768.0);
            playedPower += played[i + k] * played[i + k];
            crossings += k > 0 && (p[k - 1] < 0) != (p[k] < 0);
        }
        total /= kPiece;
        playedPower /= kPiece;
        if (talking[n]) {
            const double tone = goertzel(p, kPiece, kNearHz);
            near.push_back(db(tone));
            ratio.push_back(db(tone) - db(std::max(total - tone, 1e-20)));
            hz.push_back(crossings / 2.0 * kRate / kPiece);
        } else if (paused[n] && playedPower > 1e-6) {
            farBack.push_back(db(playedPower) - db(total));
        }
    }
    return Reading{median(near), median(ratio), median(hz), median(farBack)};
}

// The capture's processing, fed `seconds` of the near tone and, when
// `echoDb` is given, the far end's sound as the microphone hears it (the
// near end then talking in spurts).
std::vector<Reading> run(Far far, std::optional<double> echoDb, int seconds)
{
    gst::ensureInit();
    const std::string desc = "appsrc name=mic format=time caps=audio/x-raw,format=S16LE,rate=48000,channels=1,"
                             "layout=interleaved ! " +
                             VoiceProcessing::description() + " ! appsink name=sent sync=false";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(desc.c_str(), &err);
    g_clear_error(&err);
    if (!pipeline)
        return {};
    VoiceProcessing voice;
    EXPECT_TRUE(voice.attach(pipeline));
    GstElement* mic = gst_bin_get_by_name(GST_BIN(pipeline), "mic");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sent");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    FarEnd farEnd(far);
    const double echoGain = echoDb ? std::pow(10.0, *echoDb / 20) : 0.0;
    // The loudspeaker is heard 5 ms after the samples are played.
    constexpr int kEchoDelay = kRate / 200;
    std::vector<double> farBlock(kBlock), farHistory(kEchoDelay, 0.0);
    std::vector<std::int16_t> playedBlock(kBlock), micBlock(kBlock);
    std::vector<std::int16_t> sent;
    std::vector<double> played;
    std::vector<bool> talking, paused;
    std::vector<Reading> readings;
    long long n = 0;
    // Where the near end talks at sample n, its gain (10-ms ramps), and how
    // long it has been silent.
    const auto gain = [&](long long at) {
        if (!echoDb)
            return 1.0;
        const long long k = at % (kTalk + kPause);
        return k >= kTalk ? 0.0 : std::min(1.0, std::min(k, kTalk - k) / (0.01 * kRate));
    };
    for (int block = 0; block < seconds * 100; ++block) {
        const GstClockTime at = GstClockTime(block) * 10 * GST_MSECOND;
        farEnd.next(farBlock);
        for (int i = 0; i < kBlock; ++i)
            playedBlock[i] = std::int16_t(std::lround(farBlock[i] * 32767));
        voice.hearPlayout(playedBlock.data(), playedBlock.size(), at);
        farHistory.insert(farHistory.end(), farBlock.begin(), farBlock.end());
        for (int i = 0; i < kBlock; ++i, ++n) {
            const double nearEnd =
                gain(n) * kNearAmplitude * std::sin(2 * std::numbers::pi * kNearHz * double(n) / kRate);
            micBlock[i] = std::int16_t(std::lround((nearEnd + echoGain * farHistory[i]) * 32767));
            if (n % kPiece == kPiece - 1) {
                const long long start = n - kPiece + 1;
                bool on = true, off = true;
                for (long long k = start - kRate / 10; k <= n; k += kBlock / 4) {
                    const double g = k < 0 ? 0.0 : gain(k);
                    on = on && g == 1.0;
                    off = off && g == 0.0;
                }
                talking.push_back(on);
                paused.push_back(off);
            }
        }
        farHistory.erase(farHistory.begin(), farHistory.begin() + kBlock);
        played.insert(played.end(), farBlock.begin(), farBlock.end());

        GstBuffer* buffer = gst_buffer_new_memdup(micBlock.data(), micBlock.size() * 2);
        GST_BUFFER_PTS(buffer) = at;
        GST_BUFFER_DURATION(buffer) = 10 * GST_MSECOND;
        gst_app_src_push_buffer(GST_APP_SRC(mic), buffer);
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        if (!sample) {
            ADD_FAILURE() << "nothing came out of the processing after " << block << " blocks";
            break;
        }
        GstMapInfo map;
        GstBuffer* out = gst_sample_get_buffer(sample);
        if (gst_buffer_map(out, &map, GST_MAP_READ)) {
            const auto* s = reinterpret_cast<const std::int16_t*>(map.data);
            sent.insert(sent.end(), s, s + map.size / 2);
            gst_buffer_unmap(out, &map);
        }
        gst_sample_unref(sample);
        if (sent.size() >= std::size_t(kReadingSeconds * kRate)) {
            readings.push_back(judge(sent, played, talking, paused));
            sent.clear();
            played.clear();
            talking.clear();
            paused.clear();
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(mic);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return readings;
}

struct Case {
    const char* name;
    Far far;
    std::optional<double> echoDb;
};

class VoiceProcessingOverMinutes : public ::testing::TestWithParam<Case> {};

} // namespace

// Sent as clean at the last reading as at the start: the near tone within
// 2 % of its frequency, at most 3 dB under its level in the second reading
// (6 over; the first holds the start of the processing and of the gain
// control), and at
// least 25 dB over everything else in every reading where the microphone
// hears no echo; where it hears the loudspeaker at -20 dB, what is sent in
// the near end's pauses at least 20 dB under what was played. Debian's
// canceller, meeting a microphone without echo, filled what it sent with
// noise and the far end's sound within two minutes.
TEST_P(VoiceProcessingOverMinutes, SendsTheNearEndAsCleanAtTheEndAsAtTheStart)
{
    ASSERT_FALSE(VoiceProcessing::description().empty()) << "no voice processing element";
    const Case& c = GetParam();
    const std::vector<Reading> readings = run(c.far, c.echoDb, 5 * 60);
    ASSERT_EQ(readings.size(), 10u);
    const Reading& started = readings[1];
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const Reading& r = readings[i];
        SCOPED_TRACE(::testing::Message() << "reading " << i + 1 << ": " << r);
        EXPECT_NEAR(r.hz, kNearHz, kNearHz * 0.02);
        // A voice that fades is lost; the gain control may still be
        // raising the early readings (where the echo is taken off, the
        // near end's pauses are silent and it settles higher).
        EXPECT_GE(r.nearDb, started.nearDb - 3.0);
        EXPECT_LE(r.nearDb, started.nearDb + 6.0);
        if (c.echoDb)
            EXPECT_GE(r.farUnderPlayed, 20.0);
        else
            EXPECT_GE(r.nearOverRest, 25.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Capture, VoiceProcessingOverMinutes,
                         ::testing::Values(Case{"HeadsetFarTone", Far::Tone, std::nullopt},
                                           Case{"HeadsetFarBursts", Far::Bursts, std::nullopt},
                                           Case{"LoudspeakerFarTone", Far::Tone, -20.0},
                                           Case{"LoudspeakerFarBursts", Far::Bursts, -20.0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

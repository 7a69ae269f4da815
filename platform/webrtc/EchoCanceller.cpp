#include "webrtc/EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <gst/fft/gstfftf32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace rtc {

namespace {

constexpr int kCancellerRate = 48000;

void fill(webrtc::AudioFrame& frame, const std::int16_t* samples)
{
    frame.sample_rate_hz_ = kCancellerRate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = EchoCanceller::kBlock;
    std::copy(samples, samples + EchoCanceller::kBlock, frame.data_);
}

} // namespace

struct EchoCanceller::Impl {
    static constexpr int B = EchoCanceller::kBlock;
    static constexpr int N = 2 * B;     // transform length
    static constexpr int K = N / 2 + 1; // bins
    // The library's output comes this many samples after its input (its
    // band split and blocks; measured).
    static constexpr int kLibraryLag = 382;
    // Smoothing of the bins' powers (about 20 ms).
    static constexpr float kSmooth = 0.5f;

    using Spectrum = std::vector<GstFFTF32Complex>;

    std::unique_ptr<webrtc::AudioProcessing> processing;
    webrtc::AudioFrame nearFrame;
    webrtc::AudioFrame farFrame;

    GstFFTF32* forward = gst_fft_f32_new(N, FALSE);
    GstFFTF32* inverse = gst_fft_f32_new(N, TRUE);
    std::vector<float> window = std::vector<float>(N);
    // The microphone delayed as the library's output is, and the last two
    // blocks of each.
    std::vector<float> delay = std::vector<float>(kLibraryLag, 0.f);
    std::vector<float> mic = std::vector<float>(N, 0.f);
    std::vector<float> cancelled = std::vector<float>(N, 0.f);
    std::vector<float> overlap = std::vector<float>(B, 0.f);
    std::vector<float> micPower = std::vector<float>(K, 0.f);
    std::vector<float> cancelledPower = std::vector<float>(K, 0.f);

    // Whether the microphone hears the loudspeaker: the share of the
    // microphone's sound that what was played, about the echo's estimated
    // delay before, explains (smoothed cross and auto spectra). Blocks
    // where it explains most of it count up; blocks with the far end
    // sounding and nothing explained count slowly down. Only while it hears
    // the loudspeaker is the library's output sent: where it hears none (a
    // headset) the library's suppressor would still bend the near voice.
    static constexpr int kPlayedKept = kCancellerRate; // 1 s
    static constexpr float kCoherenceSmooth = 0.9f;
    static constexpr float kHeardFrom = 0.5f;
    static constexpr float kNotHeardUnder = 0.1f;
    static constexpr float kEvidenceOn = 100;  // 1 s of echo heard
    static constexpr float kEvidenceMost = 200;
    static constexpr float kEvidenceLoss = 0.1f; // 20 s of the far end unexplained
    static constexpr float kFarSounds = 1e-5f;   // -50 dBFS
    std::vector<float> playedRing = std::vector<float>(kPlayedKept, 0.f);
    std::size_t playedEnd = 0; // total samples written
    // The echo's delay behind what was played, 0 to kLongestDelay blocks:
    // the lag at which the loudness of what was played (per block, in dB)
    // follows the microphone's best, over the last seconds where both
    // sounded; taken once that likeness is plain.
    static constexpr int kLongestDelay = 50; // 500 ms
    static constexpr float kLikenessSmooth = 0.995f;
    static constexpr float kPlainLikeness = 0.5f;
    std::array<float, kLongestDelay + 1> farLoudness{};
    std::array<float, kLongestDelay + 1> likeness{};
    float micMean = 0, farMean = 0, micSpread = 0, farSpread = 0;
    std::size_t loudnessAt = 0;
    int delayBlocks = -1;
    int delayReads = 0;
    int libraryDelay = -1;

    static float loudness(const float* x)
    {
        double e = 0;
        for (int i = 0; i < B; ++i)
            e += double(x[i]) * x[i];
        return float(10 * std::log10(e / B + 1e-10));
    }

    // The newest block of the microphone `d` and of what was played `x`.
    void estimateDelay(const float* d, const float* x)
    {
        const float f = loudness(x), m = loudness(d);
        farLoudness[loudnessAt % farLoudness.size()] = f;
        ++loudnessAt;
        if (loudnessAt <= farLoudness.size() || f < -50 || m < -80)
            return;
        farMean = 0.99f * farMean + 0.01f * f;
        micMean = 0.99f * micMean + 0.01f * m;
        farSpread = 0.99f * farSpread + 0.01f * (f - farMean) * (f - farMean);
        micSpread = 0.99f * micSpread + 0.01f * (m - micMean) * (m - micMean);
        int best = 0;
        for (int l = 0; l <= kLongestDelay; ++l) {
            const float fl = farLoudness[(loudnessAt - 1 - std::size_t(l)) % farLoudness.size()];
            likeness[std::size_t(l)] = kLikenessSmooth * likeness[std::size_t(l)] +
                                       (1 - kLikenessSmooth) * (m - micMean) * (fl - farMean);
            if (likeness[std::size_t(l)] > likeness[std::size_t(best)])
                best = l;
        }
        if (likeness[std::size_t(best)] > kPlainLikeness * std::sqrt(farSpread * micSpread + 1e-6f))
            delayBlocks = best;
    }

    // The library's estimate of the echo's delay, read every tenth block.
    void readLibraryDelay()
    {
        if (++delayReads % 10 != 0)
            return;
        int median = -1, deviation = 0;
        float poor = 0;
        if (processing->echo_cancellation()->GetDelayMetrics(&median, &deviation, &poor) ==
                webrtc::AudioProcessing::kNoError &&
            median >= 0)
            libraryDelay = median;
    }

    static constexpr int kLags = 9;
    static constexpr int kLagStep = kCancellerRate / 200; // 5 ms
    struct Lag {
        Spectrum cross = Spectrum(K, GstFFTF32Complex{0, 0});
        std::vector<float> farAuto = std::vector<float>(K, 0.f);
        std::vector<float> now = std::vector<float>(K, 0.f); // this block's far power
        bool valid = false;
    };
    // The echo's power per bin as what was played predicts it: the learnt
    // gain of the path (while the microphone hears the far end alone) times
    // what was played about the echo's delay before. Where the microphone
    // holds plainly more than that, the near end talks: those bins are sent
    // as heard, since the library's suppressor takes the near voice down
    // with the echo there.
    static constexpr float kPathLearn = 0.05f;
    static constexpr float kPathFrom = 0.8f;
    static constexpr float kNearOver = 4.f; // 6 dB
    std::vector<float> pathGain = std::vector<float>(K, 0.f);
    std::vector<float> echoPower = std::vector<float>(K, 0.f);
    std::array<Lag, kLags> lags;
    std::vector<float> micAuto = std::vector<float>(K, 0.f);
    float evidence = 0;
    bool heard = false;
    float mix = 0; // of the library's output in what is sent, ramped

    Impl()
    {
        webrtc::Config config;
        config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
        config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
        processing.reset(webrtc::AudioProcessing::Create(config));
        webrtc::EchoCancellation* echo = processing->echo_cancellation();
        echo->enable_drift_compensation(false);
        echo->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
        echo->enable_delay_logging(true);
        echo->Enable(true);
        // Square root of a periodic Hann: analysis and synthesis together
        // add up to one at half overlap.
        for (int n = 0; n < N; ++n)
            window[n] = float(std::sqrt(0.5 * (1 - std::cos(2 * std::numbers::pi * n / N))));
    }

    ~Impl()
    {
        gst_fft_f32_free(forward);
        gst_fft_f32_free(inverse);
    }

    static float power(const GstFFTF32Complex& c) { return c.r * c.r + c.i * c.i; }

    void transform(std::vector<float>& history, const float* block, Spectrum& out)
    {
        std::copy(history.begin() + B, history.end(), history.begin());
        std::copy(block, block + B, history.begin() + B);
        std::array<float, N> w;
        for (int n = 0; n < N; ++n)
            w[n] = history[n] * window[n];
        gst_fft_f32_fft(forward, w.data(), out.data());
    }

    void keepPlayed(const float* x)
    {
        for (int i = 0; i < B; ++i)
            playedRing[(playedEnd + std::size_t(i)) % kPlayedKept] = x[i];
        playedEnd += B;
    }

    // Updates `heard` from the microphone's last two blocks (`D`, windowed,
    // as late as the library's output) and what was played about `delayMs`
    // before them: the estimate is coarse, so lags up to 20 ms either side
    // of it are tried and the one explaining most counts.
    void listen(const Spectrum& D, int delayMs)
    {
        double farEnergy = 0, best = 0, total = 0;
        int bestLag = -1;
        for (int l = 0; l < kLags; ++l) {
            lags[std::size_t(l)].valid = false;
            const long long lag = (long long)delayMs * kCancellerRate / 1000 + kLibraryLag +
                                  (l - kLags / 2) * kLagStep;
            if (lag < 0 || lag + N > kPlayedKept || (long long)playedEnd < lag + N)
                continue;
            std::array<float, N> w;
            double energy = 0;
            const std::size_t from = playedEnd - std::size_t(lag) - N;
            for (int n = 0; n < N; ++n) {
                const float v = playedRing[(from + std::size_t(n)) % kPlayedKept];
                energy += double(v) * v;
                w[n] = v * window[n];
            }
            farEnergy = std::max(farEnergy, energy);
            Spectrum X(K);
            gst_fft_f32_fft(forward, w.data(), X.data());
            const float a = kCoherenceSmooth;
            Lag& c = lags[std::size_t(l)];
            c.valid = true;
            double explained = 0;
            for (int k = 1; k < K; ++k) {
                c.now[k] = power(X[k]);
                c.cross[k].r = a * c.cross[k].r + (1 - a) * (X[k].r * D[k].r + X[k].i * D[k].i);
                c.cross[k].i = a * c.cross[k].i + (1 - a) * (X[k].r * D[k].i - X[k].i * D[k].r);
                c.farAuto[k] = a * c.farAuto[k] + (1 - a) * power(X[k]);
                explained += power(c.cross[k]) / (c.farAuto[k] + 1e-12f);
            }
            if (explained > best) {
                best = explained;
                bestLag = l;
            }
        }
        for (int k = 1; k < K; ++k) {
            micAuto[k] = kCoherenceSmooth * micAuto[k] + (1 - kCoherenceSmooth) * power(D[k]);
            total += micAuto[k];
        }
        const double share = total > 1e-9 ? best / total : 0;
        if (bestLag >= 0) {
            const Lag& c = lags[std::size_t(bestLag)];
            for (int k = 1; k < K; ++k) {
                // Learnt where the echo is nearly all the microphone holds;
                // a path never gives back more than was played.
                if (share > kPathFrom && farEnergy / N >= kFarSounds)
                    pathGain[k] += kPathLearn * (std::min(1.f, micAuto[k] / (c.farAuto[k] + 1e-12f)) - pathGain[k]);
                // The loudest of the lags next to the best: the echo's delay wanders.
                float played = c.now[k];
                for (int n : {bestLag - 1, bestLag + 1})
                    if (n >= 0 && n < kLags && lags[std::size_t(n)].valid)
                        played = std::max(played, lags[std::size_t(n)].now[k]);
                echoPower[k] = kSmooth * echoPower[k] + (1 - kSmooth) * pathGain[k] * played;
            }
        }
        if (farEnergy / N < kFarSounds)
            return;
        if (share > kHeardFrom)
            evidence = std::min(kEvidenceMost, evidence + 1);
        else if (share < kNotHeardUnder)
            evidence = std::max(0.f, evidence - kEvidenceLoss);
        if (evidence >= kEvidenceOn)
            heard = true;
        else if (evidence <= 0)
            heard = false;
    }

    // What the library made of the microphone's block `d`, never louder in
    // any frequency than the microphone itself: where it hears no echo the
    // library's additions (its comfort noise, a filter gone astray) stay out
    // of what is sent. Into `out`, one block late.
    void keepUnder(const float* d, const float* c, float* out)
    {
        std::array<float, B> delayed;
        for (int i = 0; i < B; ++i)
            delayed[i] = i < kLibraryLag ? delay[std::size_t(i)] : d[i - kLibraryLag];
        std::copy(d + B - kLibraryLag, d + B, delay.begin());
        Spectrum D(K), C(K);
        transform(mic, delayed.data(), D);
        transform(cancelled, c, C);
        // The library's estimate of the delay once it has one (finer than
        // ours), ours until then.
        if (libraryDelay >= 0 || delayBlocks >= 0)
            listen(D, libraryDelay >= 0 ? libraryDelay : delayBlocks * 10);
        const float target = heard ? 1.f : 0.f;
        const float from = mix;
        mix = target;
        for (int k = 0; k < K; ++k) {
            micPower[k] = kSmooth * micPower[k] + (1 - kSmooth) * power(D[k]);
            cancelledPower[k] = kSmooth * cancelledPower[k] + (1 - kSmooth) * power(C[k]);
            if (micPower[k] > kNearOver * echoPower[k]) {
                C[k] = D[k];
            } else if (cancelledPower[k] > micPower[k]) {
                const float a = std::sqrt((micPower[k] + 1e-12f) / (cancelledPower[k] + 1e-12f));
                C[k].r *= a;
                C[k].i *= a;
            }
        }
        // A change of what is sent fades over the block's window.
        const float m = 0.5f * (from + target);
        for (int k = 0; k < K; ++k) {
            C[k].r = m * C[k].r + (1 - m) * D[k].r;
            C[k].i = m * C[k].i + (1 - m) * D[k].i;
        }
        std::array<float, N> t;
        gst_fft_f32_inverse_fft(inverse, C.data(), t.data());
        for (int i = 0; i < B; ++i) {
            out[i] = overlap[i] + t[i] / N * window[i];
            overlap[i] = t[B + i] / N * window[B + i];
        }
    }
};

EchoCanceller::EchoCanceller() : impl_(std::make_unique<Impl>()) {}
EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::process(const std::int16_t* mic, const std::int16_t* played, std::int16_t* out)
{
    Impl& s = *impl_;
    std::array<float, kBlock> d, c, o, x;
    for (int i = 0; i < kBlock; ++i) {
        d[i] = mic[i] / 32768.f;
        x[i] = played[i] / 32768.f;
    }
    s.keepPlayed(x.data());
    s.estimateDelay(d.data(), x.data());
    s.readLibraryDelay();
    fill(s.farFrame, played);
    fill(s.nearFrame, mic);
    s.processing->ProcessReverseStream(&s.farFrame);
    // `played` is lined up with `mic`: the library's own estimate finds
    // where in it the echo is.
    s.processing->set_stream_delay_ms(0);
    const bool done = s.processing->ProcessStream(&s.nearFrame) == webrtc::AudioProcessing::kNoError;
    for (int i = 0; i < kBlock; ++i)
        c[i] = (done ? s.nearFrame.data_[i] : mic[i]) / 32768.f;
    s.keepUnder(d.data(), c.data(), o.data());
    for (int i = 0; i < kBlock; ++i)
        out[i] = std::int16_t(std::lround(std::clamp(o[i] * 32768.f, -32768.f, 32767.f)));
}

} // namespace rtc

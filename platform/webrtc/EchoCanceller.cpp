#include "webrtc/EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <gst/fft/gstfftf32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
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
    // The echo's delay behind what was played, 0 to kLongestDelay blocks
    // (ms, -1 until found): the lag of the peak of the two sounds' phase
    // correlation (at 8 kHz, over the last second, every quarter second
    // while the far end sounds, the cross spectra smoothed over some
    // seconds), taken once the peak stands plainly over the rest. The phase
    // alone counts: the near voice talking at once only adds noise.
    static constexpr int kLongestDelay = 50; // 500 ms
    static constexpr int kDecimate = 6;
    static constexpr int kSlowRate = kCancellerRate / kDecimate;
    static constexpr int kSpan = 8192;                // mic samples compared, about 1 s
    static constexpr int kSearched = kSlowRate / 2;   // lags, 500 ms
    static constexpr int kCorrelated = 2 * 8192;      // transform length
    static constexpr int kCorrelatedBins = kCorrelated / 2 + 1;
    static constexpr int kSlowKept = kSpan + kSearched + kSlowRate / 10;
    static constexpr int kEstimateEvery = 25; // blocks
    static constexpr float kCorrelationSmooth = 0.8f;
    static constexpr float kPlainPeak = 8.f; // times the lags' mean magnitude
    GstFFTF32* slowForward = gst_fft_f32_new(kCorrelated, FALSE);
    GstFFTF32* slowInverse = gst_fft_f32_new(kCorrelated, TRUE);
    std::vector<float> slowMic = std::vector<float>(kSlowKept, 0.f);
    std::vector<float> slowPlayed = std::vector<float>(kSlowKept, 0.f);
    std::size_t slowEnd = 0;
    Spectrum crossSlow = Spectrum(kCorrelatedBins, GstFFTF32Complex{0, 0});
    double farSlowEnergy = 0;
    std::size_t estimateBlocks = 0;
    int ourDelay = -1;
    int delayReads = 0;
    int libraryDelay = -1;

    void keepSlow(const float* d, const float* x)
    {
        for (int i = 0; i < B; i += kDecimate) {
            float m = 0, f = 0;
            for (int j = 0; j < kDecimate; ++j)
                m += d[i + j], f += x[i + j];
            slowMic[slowEnd % kSlowKept] = m / kDecimate;
            slowPlayed[slowEnd % kSlowKept] = f / kDecimate;
            farSlowEnergy += double(f / kDecimate) * (f / kDecimate);
            ++slowEnd;
        }
    }

    // The newest block of the microphone `d` and of what was played `x`.
    void estimateDelay(const float* d, const float* x)
    {
        keepSlow(d, x);
        if (++estimateBlocks % kEstimateEvery != 0 || slowEnd < std::size_t(kSlowKept))
            return;
        const double farPower = farSlowEnergy / (kEstimateEvery * B / kDecimate);
        farSlowEnergy = 0;
        if (farPower < kFarSounds)
            return;
        // The microphone's last kSpan samples against what was played over
        // them and kSearched samples before.
        std::vector<float> m(kCorrelated, 0.f), f(kCorrelated, 0.f);
        for (int i = 0; i < kSpan; ++i)
            m[std::size_t(kSearched + i)] = slowMic[(slowEnd - kSpan + std::size_t(i)) % kSlowKept];
        for (int i = 0; i < kSpan + kSearched; ++i)
            f[std::size_t(i)] = slowPlayed[(slowEnd - kSpan - kSearched + std::size_t(i)) % kSlowKept];
        Spectrum M(kCorrelatedBins), F(kCorrelatedBins);
        gst_fft_f32_fft(slowForward, m.data(), M.data());
        gst_fft_f32_fft(slowForward, f.data(), F.data());
        Spectrum weighted(kCorrelatedBins);
        for (int k = 0; k < kCorrelatedBins; ++k) {
            const float r = M[k].r * F[k].r + M[k].i * F[k].i, i = M[k].i * F[k].r - M[k].r * F[k].i;
            const float size = std::sqrt(r * r + i * i) + 1e-20f;
            crossSlow[k].r = kCorrelationSmooth * crossSlow[k].r + (1 - kCorrelationSmooth) * r / size;
            crossSlow[k].i = kCorrelationSmooth * crossSlow[k].i + (1 - kCorrelationSmooth) * i / size;
            const float s = std::sqrt(power(crossSlow[k])) + 1e-20f;
            weighted[k] = {crossSlow[k].r / s, crossSlow[k].i / s};
        }
        std::vector<float> c(kCorrelated);
        gst_fft_f32_inverse_fft(slowInverse, weighted.data(), c.data());
        // c[lag]: the microphone lagging what was played by `lag`.
        int best = 0;
        double mean = 0;
        for (int lag = 0; lag <= kSearched; ++lag) {
            mean += std::abs(c[std::size_t(lag)]);
            if (c[std::size_t(lag)] > c[std::size_t(best)])
                best = lag;
        }
        mean /= kSearched + 1;
        if (c[std::size_t(best)] > kPlainPeak * mean)
            ourDelay = best * 1000 / kSlowRate;
    }

    // Once its estimate moves, the library follows the echo anew and keeps
    // some of it for a while: meanwhile what it keeps is no sign of the
    // near end.
    static constexpr int kLibraryMoved = 4;    // ms
    static constexpr int kLibraryFollows = 50; // blocks
    int libraryMovedAt = -kLibraryFollows;

    // The library's estimate of the echo's delay, read every tenth block.
    void readLibraryDelay()
    {
        if (++delayReads % 10 != 0)
            return;
        int median = -1, deviation = 0;
        float poor = 0;
        if (processing->echo_cancellation()->GetDelayMetrics(&median, &deviation, &poor) ==
                webrtc::AudioProcessing::kNoError &&
            median >= 0) {
            if (std::abs(median - libraryDelay) >= kLibraryMoved)
                libraryMovedAt = delayReads;
            libraryDelay = median;
        }
    }

    // The echo's delay is looked for 20 ms either side of each estimate
    // (ours and the library's), in 5-ms steps over 0 to kLongestDelay
    // blocks; each step keeps its own likeness while it is looked at.
    static constexpr int kLagStep = kCancellerRate / 200; // 5 ms
    static constexpr int kLagCount = 2 * kLongestDelay + 1;
    static constexpr int kLagsAround = 4;
    static constexpr int kLagsNear = 3;
    struct Lag {
        Spectrum cross = Spectrum(K, GstFFTF32Complex{0, 0});
        std::vector<float> farAuto = std::vector<float>(K, 0.f);
        std::vector<float> now = std::vector<float>(K, 0.f); // this block's far power
        std::size_t at = 0; // the block it was last looked at in, 0: never
    };
    // The echo's power per bin as what was played predicts it: the learnt
    // gain of the path (while the microphone hears the far end alone) times
    // what was played about the echo's delay before. Where the microphone
    // holds plainly more than that, the near end talks: those bins are sent
    // as heard, since the library's suppressor takes the near voice down
    // with the echo there. The other bins hold the echo: of them at most
    // kEchoLeft of the microphone's power is sent (what the library's
    // suppressor lets through of a word's start or a changed path). A
    // quiet near voice under a loud echo (a word's start or end while both
    // talk) holds the microphone only a little over the echo expected, but
    // there the library's output keeps something of it, where of an echo
    // alone it keeps next to nothing: such bins are sent as heard too.
    static constexpr float kPathLearn = 0.05f;
    static constexpr float kPathFrom = 0.8f;
    static constexpr float kNearOver = 4.f;     // 6 dB
    static constexpr float kNearWithin = 1.5f;  // 1.8 dB
    static constexpr float kNearKept = 1e-3f;   // -30 dB
    static constexpr float kEchoLeft = 1e-4f;   // -40 dB
    std::vector<float> pathGain = std::vector<float>(K, 0.f);
    std::vector<float> echoPower = std::vector<float>(K, 0.f);
    std::vector<Lag> lags = std::vector<Lag>(kLagCount);
    std::size_t listened = 0; // blocks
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
        echo->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
        echo->enable_delay_logging(true);
        echo->Enable(true);
        // Before the echo canceller, as the library's own voice processing
        // has it: what lies under the voice's band, not in what was played,
        // keeps its filter from following the echo.
        processing->high_pass_filter()->Enable(true);
        // Square root of a periodic Hann: analysis and synthesis together
        // add up to one at half overlap.
        for (int n = 0; n < N; ++n)
            window[n] = float(std::sqrt(0.5 * (1 - std::cos(2 * std::numbers::pi * n / N))));
    }

    ~Impl()
    {
        gst_fft_f32_free(forward);
        gst_fft_f32_free(inverse);
        gst_fft_f32_free(slowForward);
        gst_fft_f32_free(slowInverse);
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
    // as late as the library's output) and what was played about the
    // estimated delays (ms, -1: none) before them: the estimates are coarse
    // or may be wrong, so lags up to 20 ms either side of each are tried and
    // the one explaining most counts.
    void listen(const Spectrum& D, std::initializer_list<int> delaysMs)
    {
        ++listened;
        std::array<bool, kLagCount> tried{};
        for (int delayMs : delaysMs)
            if (delayMs >= 0)
                for (int l = delayMs / 5 - kLagsAround; l <= delayMs / 5 + kLagsAround; ++l)
                    if (l >= 0 && l < kLagCount)
                        tried[std::size_t(l)] = true;
        double farEnergy = 0, bestFair = 0, bestNew = 0, total = 0;
        int fairLag = -1, newLag = -1;
        for (int k = 1; k < K; ++k) {
            micAuto[k] = kCoherenceSmooth * micAuto[k] + (1 - kCoherenceSmooth) * power(D[k]);
            total += micAuto[k];
        }
        for (int l = 0; l < kLagCount; ++l) {
            if (!tried[std::size_t(l)])
                continue;
            const long long lag = (long long)l * kLagStep + kLibraryLag;
            if (lag + N > kPlayedKept || (long long)playedEnd < lag + N)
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
            Lag& c = lags[std::size_t(l)];
            // A lag looked at anew starts its likeness over.
            const float a = c.at + 1 == listened ? kCoherenceSmooth : 0.f;
            c.at = listened;
            double explained = 0;
            for (int k = 1; k < K; ++k) {
                c.now[k] = power(X[k]);
                c.cross[k].r = a * c.cross[k].r + (1 - a) * (X[k].r * D[k].r + X[k].i * D[k].i);
                c.cross[k].i = a * c.cross[k].i + (1 - a) * (X[k].r * D[k].i - X[k].i * D[k].r);
                c.farAuto[k] = a * c.farAuto[k] + (1 - a) * power(X[k]);
                explained += power(c.cross[k]) / (c.farAuto[k] + 1e-12f);
            }
            // The likeness of a lag looked at anew overstates it (a single
            // block's explains all the microphone holds): one explaining
            // more than the microphone holds counts only where none else does.
            const bool fair = explained <= total;
            if (explained > (fair ? bestFair : bestNew)) {
                (fair ? bestFair : bestNew) = explained;
                (fair ? fairLag : newLag) = l;
            }
        }
        const int bestLag = fairLag >= 0 ? fairLag : newLag;
        const double best = fairLag >= 0 ? bestFair : bestNew;
        const double share = total > 1e-9 ? best / total : 0;
        if (bestLag >= 0) {
            const Lag& c = lags[std::size_t(bestLag)];
            for (int k = 1; k < K; ++k) {
                // Learnt where the echo is nearly all the microphone holds;
                // a path never gives back more than was played.
                if (share > kPathFrom && farEnergy / N >= kFarSounds)
                    pathGain[k] += kPathLearn * (std::min(1.f, micAuto[k] / (c.farAuto[k] + 1e-12f)) - pathGain[k]);
                // The loudest of the lags up to 15 ms from the best: the
                // echo's delay wanders, and a word's start must not count
                // as the near end's.
                float played = c.now[k];
                for (int n = bestLag - kLagsNear; n <= bestLag + kLagsNear; ++n)
                    if (n >= 0 && n < kLagCount && lags[std::size_t(n)].at == listened)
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

    // What the library made of the microphone's block `d`, where the
    // microphone holds the echo at least 40 dB under it: the library's
    // additions (its comfort noise, a filter gone astray) and what its
    // suppressor leaves stay out of what is sent. Into `out`, one block late.
    void keepUnder(const float* d, const float* c, float* out)
    {
        std::array<float, B> delayed;
        for (int i = 0; i < B; ++i)
            delayed[i] = i < kLibraryLag ? delay[std::size_t(i)] : d[i - kLibraryLag];
        std::copy(d + B - kLibraryLag, d + B, delay.begin());
        Spectrum D(K), C(K);
        transform(mic, delayed.data(), D);
        transform(cancelled, c, C);
        // Around the library's estimate of the delay (finer than ours, but
        // it may settle on a wrong one) and around ours.
        if (libraryDelay >= 0 || ourDelay >= 0)
            listen(D, {libraryDelay, ourDelay});
        const bool libraryFollowed = delayReads - libraryMovedAt >= kLibraryFollows;
        const float target = heard ? 1.f : 0.f;
        const float from = mix;
        mix = target;
        for (int k = 0; k < K; ++k) {
            micPower[k] = kSmooth * micPower[k] + (1 - kSmooth) * power(D[k]);
            cancelledPower[k] = kSmooth * cancelledPower[k] + (1 - kSmooth) * power(C[k]);
            if (micPower[k] > kNearOver * echoPower[k] ||
                (libraryFollowed && micPower[k] > kNearWithin * echoPower[k] &&
                 cancelledPower[k] > kNearKept * micPower[k])) {
                C[k] = D[k];
            } else if (cancelledPower[k] > kEchoLeft * micPower[k]) {
                const float a = std::sqrt((kEchoLeft * micPower[k] + 1e-12f) / (cancelledPower[k] + 1e-12f));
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

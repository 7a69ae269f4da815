#include "webrtc/EchoCanceller.h"

#include <gst/fft/gstfftf32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace rtc {

struct EchoCanceller::Impl {
    static constexpr int B = EchoCanceller::kBlock;
    static constexpr int N = 2 * B;     // transform length
    static constexpr int K = N / 2 + 1; // bins
    static constexpr int P = 20;        // partitions of the filter: 200 ms

    // Adaptation step, normalised by the far end's power over the filter's span
    // in each bin. Bins far weaker than the far end's mean hardly move: what
    // leaks into them from a narrow sound (a tone) says nothing about the echo
    // path, and a filter that learned it there runs away at the next sound.
    static constexpr float kStep = 0.5f;
    static constexpr float kWeakBins = 1.0f;
    static constexpr float kFloor = P * N * 1e-7f; // about -70 dBFS of far end
    // The estimate is taken off a bin once it removes 1 dB there, fully at 3 dB.
    static constexpr float kTakeOffFromDb = 1.0f;
    static constexpr float kTakeOffOverDb = 2.0f;
    // What the filter leaves of the echo, taken as this share of its estimate;
    // a bin holding little more than that is suppressed, down to kSuppressed.
    static constexpr float kResidualShare = 0.1f;
    static constexpr float kSuppressed = 1e-4f;

    using Spectrum = std::vector<GstFFTF32Complex>;

    static float power(const GstFFTF32Complex& c)
    {
        return c.r * c.r + c.i * c.i;
    }

    GstFFTF32* forward = gst_fft_f32_new(N, FALSE);
    GstFFTF32* inverse = gst_fft_f32_new(N, TRUE);

    // The adaptive filter (overlap-save): the far end's last P transforms,
    // newest at `newest`, and the filter's partitions.
    std::vector<float> far = std::vector<float>(N, 0.f);
    std::array<Spectrum, P> farSpectra;
    std::array<Spectrum, P> filter;
    int newest = 0;
    int constrainNext = 0;
    std::vector<float> farPower = std::vector<float>(K, 0.f);
    std::vector<float> errorPower = std::vector<float>(K, 0.f);
    // The error is weighed across its block (a Hann window) before it
    // adapts the filter: a loud narrow sound of the near end then leaks far
    // less into the bins it learns in.
    std::vector<float> errorWindow = std::vector<float>(B);
    // The far end's energy per block over the span the filter reads.
    std::array<double, P + 1> blockEnergy{};
    int blockNext = 0;

    // Where the estimate is taken off: windowed transforms of the
    // microphone and the estimate, half overlapping.
    std::vector<float> window = std::vector<float>(N);
    std::vector<float> mic = std::vector<float>(N, 0.f);
    std::vector<float> estimate = std::vector<float>(N, 0.f);
    std::vector<float> overlap = std::vector<float>(B, 0.f);
    std::vector<float> micPower = std::vector<float>(K, 0.f);
    std::vector<float> leftPower = std::vector<float>(K, 0.f);
    std::vector<float> takeOff = std::vector<float>(K, 0.f);
    std::vector<float> keep = std::vector<float>(K, 1.f);

    Impl()
    {
        for (auto& s : farSpectra)
            s.assign(K, GstFFTF32Complex{0, 0});
        for (auto& s : filter)
            s.assign(K, GstFFTF32Complex{0, 0});
        // Square root of a periodic Hann: analysis and synthesis together
        // add up to one at half overlap.
        for (int n = 0; n < N; ++n)
            window[n] = float(std::sqrt(0.5 * (1 - std::cos(2 * std::numbers::pi * n / N))));
        for (int n = 0; n < B; ++n)
            errorWindow[n] = float(1 - std::cos(2 * std::numbers::pi * (n + 0.5) / B));
    }

    ~Impl()
    {
        gst_fft_f32_free(forward);
        gst_fft_f32_free(inverse);
    }

    const Spectrum& farAt(int age) const { return farSpectra[(newest + age) % P]; }

    // The echo estimate `y` of block `x`, and the filter adapted to the
    // microphone's `d`; `e` is what is left.
    void adapt(const float* x, const float* d, float* y, float* e)
    {
        std::copy(far.begin() + B, far.end(), far.begin());
        std::copy(x, x + B, far.begin() + B);
        newest = (newest + P - 1) % P;
        gst_fft_f32_fft(forward, far.data(), farSpectra[newest].data());
        float mean = 0;
        for (int k = 0; k < K; ++k) {
            float sum = 0;
            for (int p = 0; p < P; ++p)
                sum += power(farSpectra[p][k]);
            farPower[k] = sum;
            mean += sum;
        }
        mean /= K;

        Spectrum Y(K, GstFFTF32Complex{0, 0});
        for (int p = 0; p < P; ++p) {
            const Spectrum& X = farAt(p);
            const Spectrum& W = filter[p];
            for (int k = 0; k < K; ++k) {
                Y[k].r += W[k].r * X[k].r - W[k].i * X[k].i;
                Y[k].i += W[k].r * X[k].i + W[k].i * X[k].r;
            }
        }
        std::array<float, N> t;
        gst_fft_f32_inverse_fft(inverse, Y.data(), t.data());
        double estimated = 0, heard = 0, played = 0;
        for (int i = 0; i < B; ++i) {
            y[i] = t[B + i] / N;
            e[i] = d[i] - y[i];
            estimated += double(y[i]) * y[i];
            heard += double(d[i]) * d[i];
            played += double(x[i]) * x[i];
        }
        blockEnergy[blockNext] = played;
        blockNext = (blockNext + 1) % (P + 1);
        double span = 0;
        for (double v : blockEnergy)
            span += v;
        // An estimate far above anything played over the span or heard has
        // run away: start again.
        if (!std::isfinite(estimated) || estimated > 10 * (span + heard) + 1e-6) {
            for (auto& W : filter)
                std::fill(W.begin(), W.end(), GstFFTF32Complex{0, 0});
            std::fill(y, y + B, 0.f);
            std::copy(d, d + B, e);
            return;
        }

        std::fill(t.begin(), t.begin() + B, 0.f);
        for (int i = 0; i < B; ++i)
            t[B + i] = e[i] * errorWindow[i];
        Spectrum E(K);
        gst_fft_f32_fft(forward, t.data(), E.data());
        const float floor = kFloor + kWeakBins * mean;
        for (int k = 0; k < K; ++k)
            errorPower[k] = 0.9f * errorPower[k] + 0.1f * power(E[k]);
        for (int p = 0; p < P; ++p) {
            const Spectrum& X = farAt(p);
            Spectrum& W = filter[p];
            for (int k = 0; k < K; ++k) {
                // A large error (the near end speaking) takes smaller steps.
                const float s = kStep / (farPower[k] + P * errorPower[k] + floor);
                W[k].r += s * (X[k].r * E[k].r + X[k].i * E[k].i);
                W[k].i += s * (X[k].r * E[k].i - X[k].i * E[k].r);
            }
        }
        // One partition a block is kept to B taps.
        Spectrum& W = filter[constrainNext];
        constrainNext = (constrainNext + 1) % P;
        gst_fft_f32_inverse_fft(inverse, W.data(), t.data());
        for (int i = 0; i < N; ++i)
            t[i] = i < B ? t[i] / N : 0.f;
        gst_fft_f32_fft(forward, t.data(), W.data());
    }

    // The microphone's block `d` less the estimate `y` where it removes
    // something, into `out` one block late.
    void takeOffWhereItHelps(const float* d, const float* y, float* out)
    {
        std::copy(mic.begin() + B, mic.end(), mic.begin());
        std::copy(d, d + B, mic.begin() + B);
        std::copy(estimate.begin() + B, estimate.end(), estimate.begin());
        std::copy(y, y + B, estimate.begin() + B);
        std::array<float, N> wd, wy;
        for (int n = 0; n < N; ++n) {
            wd[n] = mic[n] * window[n];
            wy[n] = estimate[n] * window[n];
        }
        Spectrum D(K), Y(K);
        gst_fft_f32_fft(forward, wd.data(), D.data());
        gst_fft_f32_fft(forward, wy.data(), Y.data());
        for (int k = 0; k < K; ++k) {
            const GstFFTF32Complex left{D[k].r - Y[k].r, D[k].i - Y[k].i};
            micPower[k] = 0.98f * micPower[k] + 0.02f * power(D[k]);
            leftPower[k] = 0.98f * leftPower[k] + 0.02f * power(left);
            const float removedDb = 10 * std::log10((micPower[k] + 1e-9f) / (leftPower[k] + 1e-9f));
            const float wanted = std::clamp((removedDb - kTakeOffFromDb) / kTakeOffOverDb, 0.f, 1.f);
            takeOff[k] += (wanted - takeOff[k]) * 0.2f;
            if (takeOff[k] < 1e-3f)
                takeOff[k] = 0;
            const float g = takeOff[k];
            D[k].r -= g * Y[k].r;
            D[k].i -= g * Y[k].i;
            if (g <= 0) {
                keep[k] = 1;
                continue;
            }
            const float left2 = power(D[k]);
            const float residual = kResidualShare * power(Y[k]);
            float h = std::max(kSuppressed, 1 - residual / (left2 + 1e-12f));
            h = 1 - g * (1 - h);
            // Down at once, back up over about 30 ms.
            keep[k] = h < keep[k] ? h : keep[k] + (h - keep[k]) * 0.3f;
            const float a = std::sqrt(keep[k]);
            D[k].r *= a;
            D[k].i *= a;
        }
        std::array<float, N> t;
        gst_fft_f32_inverse_fft(inverse, D.data(), t.data());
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
    std::array<float, kBlock> d, x, y, e, o;
    for (int i = 0; i < kBlock; ++i) {
        d[i] = mic[i] / 32768.f;
        x[i] = played[i] / 32768.f;
    }
    impl_->adapt(x.data(), d.data(), y.data(), e.data());
    impl_->takeOffWhereItHelps(d.data(), y.data(), o.data());
    for (int i = 0; i < kBlock; ++i)
        out[i] = std::int16_t(std::lround(std::clamp(o[i] * 32768.f, -32768.f, 32767.f)));
}

} // namespace rtc

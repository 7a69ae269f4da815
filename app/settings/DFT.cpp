/*
 * Turns blocks of audio samples into one magnitude spectrum per channel. appendAudioSample slides
 * each channel's window forward, decodes the new samples into it, and publishes the spectra of all
 * windows through result_. The windows and the twiddle table persist between calls and must match
 * bufferLength_, so a change of shape rebuilds both. Power-of-two lengths take the fast transform,
 * other lengths a direct sum.
 */
#include "settings/DFT.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// A power of two has a single bit set: 8 & 7 is 0, while 6 & 5 is 4.
bool isPowerOfTwo(qsizetype n) { return n > 0 && (n & (n - 1)) == 0; }

// In-place iterative radix-2 transform; `twiddles` holds e^(−2πik/N), k < N.
void fft(std::vector<std::complex<float>>& x, const std::vector<std::complex<float>>& twiddles)
{
    const std::size_t n = x.size();
    // Puts the samples in bit-reversed order, which the in-place passes below rely on. j counts
    // with its carry running from the top bit down; for n = 8, index 1 swaps with 4 and 3 with 6.
    // The i < j test swaps each pair once instead of swapping it back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        // A pass of length len needs every step-th entry of the full table: for n = 8 and len = 4,
        // k = 1 reads entry 2. The table must therefore have as many entries as x.
        const std::size_t step = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<float> t = twiddles[k * step] * x[i + k + len / 2];
                x[i + k + len / 2] = x[i + k] - t;
                x[i + k] += t;
            }
    }
}

} // namespace

DFT::DFT(qsizetype bufferLength) : bufferLength_(bufferLength) {}

void DFT::publishEmptyPowers()
{
    // Starts from the last result so that its sample rate survives; only the powers are emptied.
    Result r = result_.value();
    r.powers.clear();
    result_.accept(r);
}

bool DFT::prepareTransform()
{
    // A filled table doubles as the sign that set-up is done, so clearing it is what forces a
    // rebuild.
    if (!twiddles_.empty())
        return true;
    if (bufferLength_ < 1) {
        logInfo(QStringLiteral("DFT setup failed for length ") + QString::number(bufferLength_));
        return false;
    }
    twiddles_.resize(std::size_t(bufferLength_));
    for (qsizetype k = 0; k < bufferLength_; ++k) {
        const double angle = -2.0 * std::numbers::pi * double(k) / double(bufferLength_);
        twiddles_[std::size_t(k)] = {float(std::cos(angle)), float(std::sin(angle))};
    }
    return true;
}

std::vector<float> DFT::spectrum(const std::vector<float>& window)
{
    const qsizetype n = bufferLength_;
    // For real input the upper half mirrors the lower, so it is dropped. A length of 1 leaves no
    // bins and gives an empty spectrum.
    const qsizetype half = n / 2;
    std::vector<float> out(static_cast<std::size_t>(half));
    if (half == 0)
        return out;
    // A sine of amplitude 1 exactly on a bin between 0 and N / 2 has magnitude N / 2 and so comes
    // out as 25, whatever the length.
    const float scale = 25.0f / float(half);
    if (isPowerOfTwo(n)) {
        std::vector<std::complex<float>> x(window.begin(), window.end());
        fft(x, twiddles_);
        for (qsizetype k = 0; k < half; ++k)
            out[std::size_t(k)] = std::abs(x[std::size_t(k)]) * scale;
        return out;
    }
    // The direct sum costs on the order of N² steps. The factors repeat after N, hence the
    // remainder: for n = 6, k = 2, t = 5 it reads entry 10 % 6 = 4.
    for (qsizetype k = 0; k < half; ++k) {
        std::complex<float> sum;
        for (qsizetype t = 0; t < n; ++t)
            sum += window[std::size_t(t)] * twiddles_[std::size_t((k * t) % n)];
        out[std::size_t(k)] = std::abs(sum) * scale;
    }
    return out;
}

void DFT::appendAudioSample(const AudioSampleBlock& block, qsizetype channelCount)
{
    if (!block.ready) {
        publishEmptyPowers();
        return;
    }
    const qsizetype n = bufferLength_;
    // The size test also catches windows left short by an earlier block that returned after the
    // erase below. A rebuild starts every window from silence and loses its history.
    const bool reshape = qsizetype(buffers_.size()) != channelCount ||
                         std::any_of(buffers_.begin(), buffers_.end(),
                                     [n](const std::vector<float>& w) { return qsizetype(w.size()) != n; });
    if (reshape) {
        buffers_.assign(std::size_t(std::max<qsizetype>(channelCount, 0)), std::vector<float>(std::size_t(std::max<qsizetype>(n, 0)), 0.0f));
        twiddles_.clear();
    }
    if (!prepareTransform())
        return;
    if (!block.buffersReadable) {
        publishEmptyPowers();
        return;
    }
    if (!block.hasFormat)
        return;

    // A window has only N samples to give up, so a longer block counts as N frames and a negative
    // count as none.
    const qsizetype taken = std::clamp<qsizetype>(block.frames, 0, n);
    for (std::vector<float>& window : buffers_)
        window.erase(window.begin(), window.begin() + taken);

    if (block.formatFlags & AudioSampleBlock::formatIsNonInterleaved) {
        const bool isFloat32 = (block.formatFlags & AudioSampleBlock::formatIsFloat) && block.bitsPerChannel == 32;
        // At most one buffer per window.
        const std::size_t used = std::min(block.buffers.size(), buffers_.size());
        // With a sample format other than 32-bit float the loop adds nothing, and the padding
        // below fills the gap with silence.
        for (std::size_t i = 0; isFloat32 && i < used; ++i) {
            const QByteArray& data = block.buffers[i];
            // A buffer may hold fewer samples than the block's frame count says; reading stops at
            // its end.
            const qsizetype count = std::min<qsizetype>(taken, data.size() / qsizetype(sizeof(float)));
            const auto* samples = reinterpret_cast<const float*>(data.constData());
            buffers_[i].insert(buffers_[i].end(), samples, samples + count);
        }
    } else {
        if (block.buffers.empty())
            return;
        const bool isS16 = (block.formatFlags & AudioSampleBlock::formatIsSignedInteger) && block.bitsPerChannel == 16;
        if (!isS16)
            return;
        const QByteArray& data = block.buffers.front();
        const qsizetype count = data.size() / qsizetype(sizeof(qint16));
        std::vector<float> samples(static_cast<std::size_t>(count));
        for (qsizetype i = 0; i < count; ++i) {
            qint16 v;
            // The copy avoids reading 16-bit values through a pointer that might not be aligned
            // for them.
            std::memcpy(&v, data.constData() + i * qsizetype(sizeof(qint16)), sizeof v);
            samples[std::size_t(i)] = float(v) * (1.0f / 32767.0f);
        }
        for (qsizetype c = 0; c < channelCount; ++c)
            for (qsizetype i = 0; i < taken; ++i) {
                // Samples of one frame lie side by side: with two channels, frame 3 of channel 1
                // is at 1 + 3 * 2 = 7.
                const qsizetype at = c + i * channelCount;
                if (at >= count)
                    break;
                buffers_[std::size_t(c)].push_back(samples[std::size_t(at)]);
            }
    }

    // A window that received fewer samples than it lost is padded with silence.
    for (std::vector<float>& window : buffers_)
        window.resize(std::size_t(n), 0.0f);

    Result r;
    r.sampleRate = float(block.sampleRate);
    for (const std::vector<float>& window : buffers_)
        r.powers.push_back(spectrum(window));
    result_.accept(r);
}

// The spectrum analyser: windows per channel, the formats it reads, and
// the spectrum of silence and of a sine.

#include "settings/DFT.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr quint32 kFloatNonInterleaved = AudioSampleBlock::formatIsFloat | AudioSampleBlock::formatIsNonInterleaved;

QByteArray s16(const std::vector<qint16>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(qint16)));
}

QByteArray f32(const std::vector<float>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

AudioSampleBlock interleavedS16(const std::vector<qint16>& samples, int channels, double rate = 48000)
{
    AudioSampleBlock b;
    b.formatFlags = AudioSampleBlock::formatIsSignedInteger;
    b.bitsPerChannel = 16;
    b.sampleRate = rate;
    b.frames = qsizetype(samples.size()) / channels;
    b.buffers = {s16(samples)};
    return b;
}

AudioSampleBlock planarFloat(const std::vector<std::vector<float>>& channels, double rate = 48000)
{
    AudioSampleBlock b;
    b.formatFlags = kFloatNonInterleaved;
    b.bitsPerChannel = 32;
    b.sampleRate = rate;
    b.frames = qsizetype(channels.front().size());
    for (const auto& c : channels)
        b.buffers.push_back(f32(c));
    return b;
}

} // namespace

TEST(Spectrum, StereoInterleavedSplitsEvenAndOddSamplesScaled)
{
    DFT dft(4);
    dft.appendAudioSample(interleavedS16({32767, -32767, 0, 16384, 32767, 0, -32767, 1}, 2), 2);
    ASSERT_EQ(dft.buffers().size(), 2u);
    const std::vector<float> left{1, 0, 1, -1};
    const std::vector<float> right{-1, 16384.0f / 32767, 0, 1.0f / 32767};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(dft.buffers()[0][i], left[i]) << i;
        EXPECT_FLOAT_EQ(dft.buffers()[1][i], right[i]) << i;
    }
    const DFT::Result r = dft.result().value();
    EXPECT_EQ(r.sampleRate, 48000);
    ASSERT_EQ(r.powers.size(), 2u);
    EXPECT_EQ(r.powers[0].size(), 2u);
}

TEST(Spectrum, WindowsSlideAndTakeOnlyTheFirstNFramesOfALongBlock)
{
    DFT dft(4);
    dft.appendAudioSample(planarFloat({{1, 2}}), 1);
    EXPECT_EQ(dft.buffers()[0], (std::vector<float>{0, 0, 1, 2}));
    dft.appendAudioSample(planarFloat({{3, 4, 5, 6, 7, 8}}), 1);
    EXPECT_EQ(dft.buffers()[0], (std::vector<float>{3, 4, 5, 6}));

    // A new channel count zeroes every window before the samples go in.
    dft.appendAudioSample(planarFloat({{9}, {10}}), 2);
    EXPECT_EQ(dft.buffers()[0], (std::vector<float>{0, 0, 0, 9}));
    EXPECT_EQ(dft.buffers()[1], (std::vector<float>{0, 0, 0, 10}));
}

TEST(Spectrum, NotReadyEmptiesPowersAndKeepsWindows)
{
    DFT dft(4);
    dft.appendAudioSample(planarFloat({{1, 2, 3, 4}}), 1);
    ASSERT_EQ(dft.result().value().powers.size(), 1u);
    AudioSampleBlock late = planarFloat({{5, 6}});
    late.ready = false;
    dft.appendAudioSample(late, 1);
    EXPECT_TRUE(dft.result().value().powers.empty());
    EXPECT_EQ(dft.result().value().sampleRate, 48000) << "the rate stays";
    EXPECT_EQ(dft.buffers()[0], (std::vector<float>{1, 2, 3, 4}));
}

TEST(Spectrum, SilenceGivesZerosAndASinePeaksInItsBin)
{
    for (const qsizetype n : {qsizetype(64), qsizetype(60)}) { // the radix-2 and the general transform
        DFT dft(n);
        dft.appendAudioSample(planarFloat({std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n))}), 2);
        const DFT::Result silent = dft.result().value();
        ASSERT_EQ(silent.powers.size(), 2u);
        for (const auto& p : silent.powers) {
            ASSERT_EQ(qsizetype(p.size()), n / 2);
            EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](float v) { return v == 0; }));
        }

        // 6 cycles in the window: bin 6 holds |X| = N/2, scaled to 25.
        const double rate = 8000;
        const double frequency = 6 * rate / double(n);
        std::vector<float> sine(static_cast<std::size_t>(n));
        for (qsizetype i = 0; i < n; ++i)
            sine[std::size_t(i)] = float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
        dft.appendAudioSample(planarFloat({sine, sine}, rate), 2);
        const std::vector<float> p = dft.result().value().powers[0];
        const auto peak = std::max_element(p.begin(), p.end()) - p.begin();
        EXPECT_EQ(peak, qsizetype(frequency * double(n) / rate)) << n;
        EXPECT_NEAR(p[std::size_t(peak)], 25, 0.01) << n;
        EXPECT_NEAR(p[3], 0, 0.01) << n;
    }
}

TEST(Spectrum, UnreadableFormatsContributeNothingAndReadNothingOutside)
{
    DFT dft(8);
    dft.appendAudioSample(planarFloat({{1, 1, 1, 1, 1, 1, 1, 1}}), 1);

    // Non-interleaved 16-bit: the window loses n samples and is padded with silence.
    AudioSampleBlock planarS16;
    planarS16.formatFlags = AudioSampleBlock::formatIsSignedInteger | AudioSampleBlock::formatIsNonInterleaved;
    planarS16.bitsPerChannel = 16;
    planarS16.sampleRate = 48000;
    planarS16.frames = 4;
    planarS16.buffers = {s16({1, 2, 3, 4}), s16({5, 6, 7, 8}), s16({9, 9, 9, 9})};
    dft.appendAudioSample(planarS16, 1);
    EXPECT_EQ(dft.buffers()[0], (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(dft.result().value().powers.size(), 1u);

    // A float buffer shorter than the frame count, and more buffers than channels.
    AudioSampleBlock shortFloat = planarFloat({{2, 2}, {3, 3}, {4, 4}});
    shortFloat.frames = 6;
    dft.appendAudioSample(shortFloat, 2);
    EXPECT_EQ(dft.buffers().size(), 2u);
    EXPECT_EQ(dft.buffers()[0], (std::vector<float>{0, 0, 2, 2, 0, 0, 0, 0}));

    // Interleaved data shorter than frames × channels.
    AudioSampleBlock truncated = interleavedS16({32767, 32767, 32767}, 2);
    truncated.frames = 4;
    dft.appendAudioSample(truncated, 2);
    EXPECT_EQ(dft.buffers()[0].size(), 8u);
    EXPECT_FLOAT_EQ(dft.buffers()[0][4], 1);
    EXPECT_FLOAT_EQ(dft.buffers()[0][5], 1);
    EXPECT_FLOAT_EQ(dft.buffers()[1][4], 1);

    // Interleaved formats other than 16-bit integers publish nothing.
    const auto published = dft.result().value().powers;
    AudioSampleBlock floats = interleavedS16({1, 2}, 1);
    floats.formatFlags = AudioSampleBlock::formatIsFloat;
    floats.bitsPerChannel = 32;
    dft.appendAudioSample(floats, 2);
    EXPECT_EQ(dft.result().value().powers, published);
}

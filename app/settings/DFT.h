#pragma once

// A small spectrum analyser: a sliding window of the newest N samples of
// every channel, and for every block of samples the magnitude spectrum of
// each window. Blocks come from one thread at a time; `result` is published
// on that thread.

#include "runtime/Subjects.h"

#include <QByteArray>
#include <QtGlobal>

#include <complex>
#include <vector>

// One block of captured audio as the analyser reads it: its format and its
// buffers (one per channel when not interleaved, else one).
struct AudioSampleBlock {
    static constexpr quint32 formatIsFloat = 0x1;
    static constexpr quint32 formatIsSignedInteger = 0x4;
    static constexpr quint32 formatIsNonInterleaved = 0x20;

    // The capture has finished filling the block.
    bool ready = true;
    // The block carries a stream description.
    bool hasFormat = true;
    // The buffers can be reached.
    bool buffersReadable = true;
    quint32 formatFlags = 0;
    quint32 bitsPerChannel = 0;
    double sampleRate = 0;
    qsizetype frames = 0;
    std::vector<QByteArray> buffers;
};

class DFT {
public:
    struct Result {
        // One array of N / 2 scaled magnitudes per channel window, bin 0 first.
        std::vector<std::vector<float>> powers;
        float sampleRate = 0;
    };

    explicit DFT(qsizetype bufferLength);

    void appendAudioSample(const AudioSampleBlock& block, qsizetype channelCount);

    qsizetype bufferLength() const { return bufferLength_; }
    const std::vector<std::vector<float>>& buffers() const { return buffers_; }
    const rx::Relay<Result>& result() const { return result_; }

private:
    bool prepareTransform();
    // |X[k]| · 25 / (N / 2) for k < N / 2.
    std::vector<float> spectrum(const std::vector<float>& window);
    void publishEmptyPowers();

    rx::Relay<Result> result_;
    const qsizetype bufferLength_;
    std::vector<std::vector<float>> buffers_;
    // Twiddle factors e^(−2πik/N); empty until the first transform and after
    // the windows were rebuilt.
    std::vector<std::complex<float>> twiddles_;
};

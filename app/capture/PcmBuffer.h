#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// One buffer of linear PCM as a capture source delivers it.
struct PcmBuffer {
    enum class SampleFormat { Float32, Int16 };

    SampleFormat format = SampleFormat::Float32;
    // Interleaved: frame after frame, one sample per channel in each frame.
    // Planar: all frames of channel 0, then all of channel 1, and so on.
    bool interleaved = true;
    int32_t channels = 0;
    // Hz, as the source reports it (not necessarily whole).
    double sampleRate = 0;
    uint32_t frameLength = 0;
    // Native byte order. At least frameLength × channels samples; more is ignored.
    QByteArray bytes;

    static int bytesPerSample(SampleFormat format) { return format == SampleFormat::Float32 ? 4 : 2; }
    // Bytes the geometry needs: frameLength × channels × sample size; -1 when
    // channels is negative.
    qint64 requiredBytes() const;
    // "f32 planar, 2 ch, 48000 Hz", for console lines.
    QString formatDescription() const;
};

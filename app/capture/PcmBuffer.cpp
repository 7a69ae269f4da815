/*
 * Works out the size and the printed form of a PCM buffer's geometry.
 */
#include "capture/PcmBuffer.h"

qint64 PcmBuffer::requiredBytes() const
{
    if (channels < 0)
        return -1;
    // Widened first to avoid 32-bit overflow; 480 stereo Float32 frames need 480 × 2 × 4 = 3840.
    return qint64(frameLength) * channels * bytesPerSample(format);
}

QString PcmBuffer::formatDescription() const
{
    return QStringLiteral("%1 %2, %3 ch, %4 Hz")
        .arg(format == SampleFormat::Float32 ? QStringLiteral("f32") : QStringLiteral("s16"),
             interleaved ? QStringLiteral("interleaved") : QStringLiteral("planar"))
        .arg(channels)
        .arg(sampleRate, 0, 'g', 10);
}

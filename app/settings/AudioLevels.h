#pragma once

// Level rules of the sound tests: decibels to the width of a level bar.

#include <QtGlobal>

namespace audio_levels {

// Widest level bar, in points.
inline constexpr double maxBarWidth = 250;

// 20·log10 of the root mean square of `frames` samples read every `stride`
// floats from `samples`; minus infinity for silence.
double rmsDecibels(const float* samples, qsizetype frames, qsizetype stride);

// Microphone: 0 below −80 dB or when not finite, 1 from 1 dB, else (80 − |dB|) / 80.
double microphoneLevel(double decibels);
// The microphone bar: level · 250.
double microphoneBarWidth(double decibels);

// Speaker: 0 below −110 dB, else 250 · 10^(0.05 · dB).
double speakerBarWidth(double averagePowerDecibels);

} // namespace audio_levels

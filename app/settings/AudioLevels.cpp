/*
 * Turns sample buffers and decibel readings into level bar widths, keeping no state between calls.
 */
#include "settings/AudioLevels.h"

#include <cmath>

namespace audio_levels {

double rmsDecibels(const float* samples, qsizetype frames, qsizetype stride)
{
    if (!samples || frames <= 0 || stride <= 0)
        return -INFINITY;
    float sum = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const float s = samples[i * stride];
        sum += s * s;
    }
    const float rms = std::sqrt(sum / float(frames));
    return 20.0 * std::log10(double(rms));
}

double microphoneLevel(double decibels)
{
    // The minus infinity that rmsDecibels gives for silence or an empty buffer ends here as an
    // empty bar.
    if (!std::isfinite(decibels) || decibels < -80)
        return 0;
    if (decibels >= 1)
        return 1;
    // −20 dB gives 60 / 80 = 0.75.
    return (80 - std::fabs(decibels)) / 80;
}

double microphoneBarWidth(double decibels) { return microphoneLevel(decibels) * maxBarWidth; }

double speakerBarWidth(double averagePowerDecibels)
{
    if (std::isnan(averagePowerDecibels) || averagePowerDecibels < -110)
        return 0;
    // 0 dB gives 250, −20 dB gives 25.
    return maxBarWidth * std::pow(10.0, 0.05 * averagePowerDecibels);
}

} // namespace audio_levels

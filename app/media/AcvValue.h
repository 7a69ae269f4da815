#pragma once

#include <QString>

#include <cstdint>

// One media-configuration entry: a video size, bit rate (kbit/s), frame rate
// and codec name. The videoSize fields are the configured ones aligned to 16.
struct AcvValue {
    std::int32_t oriVideoSizeWidth = 0;
    std::int32_t oriVideoSizeHeight = 0;
    std::int32_t videoSizeWidth = 0;
    std::int32_t videoSizeHeight = 0;
    std::int32_t bitRate = 0;
    std::int32_t frame = 0;
    QString videoType;

    AcvValue(std::int32_t width, std::int32_t height, std::int32_t bitRate, std::int32_t frame,
             QString videoType);

    // The same entry with width and height exchanged when portrait is wanted
    // and the configured size is landscape; otherwise unchanged.
    AcvValue swappedForPortrait(bool portrait) const;

    // Rounds down to a multiple of 16, at least 16; values of 0 or below stay.
    static std::int32_t alignedTo16(std::int32_t value);

    bool operator==(const AcvValue&) const = default;
};

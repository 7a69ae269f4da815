#include "media/AcvValue.h"

#include <utility>

AcvValue::AcvValue(std::int32_t width, std::int32_t height, std::int32_t bitRate, std::int32_t frame,
                   QString videoType)
    : oriVideoSizeWidth(width),
      oriVideoSizeHeight(height),
      videoSizeWidth(alignedTo16(width)),
      videoSizeHeight(alignedTo16(height)),
      bitRate(bitRate),
      frame(frame),
      videoType(std::move(videoType))
{
}

AcvValue AcvValue::swappedForPortrait(bool portrait) const
{
    if (portrait && oriVideoSizeHeight < oriVideoSizeWidth)
        return AcvValue(oriVideoSizeHeight, oriVideoSizeWidth, bitRate, frame, videoType);
    return *this;
}

std::int32_t AcvValue::alignedTo16(std::int32_t value)
{
    if (value <= 0)
        return value;
    const std::int32_t aligned = value / 16 * 16;
    return aligned < 16 ? 16 : aligned;
}

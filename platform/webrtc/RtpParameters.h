#pragma once

#include <optional>
#include <vector>

namespace rtc {

// Parameters of one encoding of a sender. Width and height are the largest
// size sent: the source's picture is made smaller to fit, its aspect kept,
// and never larger. The frame rate caps the average rate sent. Unset values
// leave the source's own.
struct RtpEncodingParameters {
    bool active = true;
    std::optional<int> maxBitrateBps;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> fps;
};

struct RtpParameters {
    std::vector<RtpEncodingParameters> encodings;
};

} // namespace rtc

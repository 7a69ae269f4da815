#pragma once

#include <optional>
#include <vector>

namespace rtc {

// Parameters of one encoding of a sender. Width, height and frame rate are
// the size and rate the sender scales its video to; unset values leave the
// source's own.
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

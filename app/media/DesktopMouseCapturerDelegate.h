#pragma once

#include <cstdint>

// Receives the cursor capturer's packets, each ready to send as one
// data-channel message.
class DesktopMouseCapturerDelegate {
public:
    virtual ~DesktopMouseCapturerDelegate() = default;
    virtual void didCaptureMouseData(const std::uint8_t* data, std::int32_t dataSize) = 0;
};

#pragma once

#include <cstdint>
#include <string>

namespace vcam {

// The error of the whole camera program.
struct VirtualCameraError {
    enum class Kind { formatDescription, pixelBufferPool, pixelBuffer, sampleBuffer, sharedBuffer, missingBaseAddress };

    Kind kind = Kind::missingBaseAddress;
    std::int32_t status = 0; // the first four kinds
    std::string text;        // sharedBuffer

    static VirtualCameraError withStatus(Kind kind, std::int32_t status) { return {kind, status, {}}; }
    static VirtualCameraError sharedBuffer(std::string text) { return {Kind::sharedBuffer, 0, std::move(text)}; }
    static VirtualCameraError missingBaseAddress() { return {Kind::missingBaseAddress, 0, {}}; }

    // "Unable to allocate pixel buffer (-6689).", "Unable to access shared
    // video surface (<text>).", ...
    std::string description() const;
};

} // namespace vcam

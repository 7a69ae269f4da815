/*
 * Turns a camera error into one sentence, adding the numeric status or the text where the kind
 * carries one.
 */
#include "com_yoq_virtualcamera_extension/VirtualCameraError.h"

namespace vcam {

std::string VirtualCameraError::description() const
{
    const auto withStatus = [this](const char* what) { return std::string(what) + " (" + std::to_string(status) + ")."; };
    // Without a default case, compilers can warn when a new kind is not handled; the empty string
    // below is for values outside the enumeration.
    switch (kind) {
    case Kind::formatDescription: return withStatus("Unable to create format description");
    case Kind::pixelBufferPool: return withStatus("Unable to create pixel buffer pool");
    case Kind::pixelBuffer: return withStatus("Unable to allocate pixel buffer");
    case Kind::sampleBuffer: return withStatus("Unable to create sample buffer");
    case Kind::sharedBuffer: return "Unable to access shared video surface (" + text + ").";
    case Kind::missingBaseAddress: return "Pixel buffer base address was unavailable.";
    }
    return {};
}

} // namespace vcam

#pragma once

#include "com_yoq_virtualcamera_extension/FrameDuration.h"
#include "com_yoq_virtualcamera_extension/VirtualCameraDeviceSource.h"
#include "com_yoq_virtualcamera_extension/VirtualCameraError.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vcam {

struct StreamFormat {
    FrameSize size;
    FrameDuration maxFrameDuration;
    FrameDuration minFrameDuration;
};

enum class StreamProperty { activeFormatIndex, frameDuration };

struct StreamProperties {
    std::optional<long> activeFormatIndex;
    std::optional<FrameDuration> frameDuration;
};

// The camera's one stream as clients see it: its formats, the active format
// index and frame duration. Starts, stops and changes go to the device
// source; everything runs on the stream thread.
class VirtualCameraStreamSource {
public:
    static constexpr const char* kStreamName = "ZUVANOR BYOM Camera";

    // `device` may be null (a device served by another source): starts,
    // stops and changes then only touch this stream's own values.
    VirtualCameraStreamSource(VirtualCameraDeviceSource* device, std::vector<StreamFormat> formats,
                              FrameDuration frameDuration, long formatIndex);

    const std::string& streamID() const { return streamID_; }
    const std::vector<StreamFormat>& formats() const { return streamFormats_; }
    std::set<StreamProperty> availableProperties() const;
    StreamProperties streamProperties(const std::set<StreamProperty>& asked);
    // Fails only on an index outside the formats; a duration in the same call
    // is then ignored. A format change while streaming is refused by the
    // device yet reported as success, the old index staying.
    std::optional<VirtualCameraError> setStreamProperties(const StreamProperties& properties);
    bool authorizedToStartStream(const std::string& clientID) const;
    void startStream();
    void stopStream();

    // Set by the device source, on the stream thread.
    void setCurrentFormatIndex(long index) { currentFormatIndex_ = index; }
    void setCurrentFrameDuration(FrameDuration duration) { currentFrameDuration_ = duration; }

private:
    void onStream(const std::function<void()>& task);

    VirtualCameraDeviceSource* device_;
    std::string streamID_;
    std::vector<StreamFormat> streamFormats_;
    FrameDuration currentFrameDuration_;
    long currentFormatIndex_;
};

} // namespace vcam

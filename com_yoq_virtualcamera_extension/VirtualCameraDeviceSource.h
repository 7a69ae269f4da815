#pragma once

#include "com_yoq_virtualcamera_extension/FrameDuration.h"
#include "com_yoq_virtualcamera_extension/StreamQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vcam {

class FrameSink;
class PixelBufferPool;
class SharedSurfaceReader;
class VirtualCameraStreamSource;
struct SampleBuffer;
struct VirtualCameraError;

struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};

enum class DeviceProperty { transportType, model };

struct DeviceProperties {
    std::optional<std::uint32_t> transportType;
    std::optional<std::string> model;
};

// The one camera device: four BGRA formats, a pool of buffers per format, and
// the frame timer that follows the published frame rate. Its state belongs to
// the stream thread: every call from outside runs there.
class VirtualCameraDeviceSource {
public:
    static constexpr std::uint32_t kTransportVirtual = 0x76697274; // 'virt'
    static constexpr const char* kModel = "ZUVANOR BYOM Camera Desktop Source";
    static constexpr int kPoolThreshold = 5;

    VirtualCameraDeviceSource(std::string localizedName, FrameSink& sink);
    ~VirtualCameraDeviceSource();
    VirtualCameraDeviceSource(const VirtualCameraDeviceSource&) = delete;
    VirtualCameraDeviceSource& operator=(const VirtualCameraDeviceSource&) = delete;

    const std::string& localizedName() const { return localizedName_; }
    const std::string& deviceID() const { return deviceID_; }
    std::set<DeviceProperty> availableProperties() const;
    DeviceProperties deviceProperties(const std::set<DeviceProperty>& asked) const;

    static const std::vector<FrameSize>& frameSizes();
    VirtualCameraStreamSource& streamSource() { return *streamSource_; }

    // Counted: the first start makes the timer, the last stop ends it.
    void startStreaming();
    void stopStreaming();
    bool setActiveFormatIndex(long index);
    void setActiveFrameDuration(FrameDuration duration);

    // Runs `task` on the stream thread and waits for it.
    void runOnStream(const std::function<void()>& task);

    // A view of the state, read on the stream thread (tests, diagnostics).
    struct Snapshot {
        long activeClients = 0;
        long activeFormatIndex = 0;
        FrameDuration activeFrameDuration;
        int configuredFrameRate = 0;
        bool hasTimer = false;
        std::chrono::milliseconds timerInterval{0};
        bool hasReader = false;
    };
    Snapshot snapshot();

private:
    void configurePipeline();
    SharedSurfaceReader* ensureFrameReader();
    void startFrameTimer();
    void emitFrame();
    void refreshFrameRate();
    std::optional<SampleBuffer> makeSampleBuffer(VirtualCameraError* error);
    void startStreamingOnQueue();
    void stopStreamingOnQueue();
    bool setActiveFormatIndexOnQueue(long index);

    std::string localizedName_;
    std::string deviceID_;
    FrameSink& sink_;
    const long defaultFormatIndex_;

    std::unique_ptr<SharedSurfaceReader> frameReader_;
    std::unique_ptr<VirtualCameraStreamSource> streamSource_;
    std::vector<std::unique_ptr<PixelBufferPool>> bufferPools_;
    long activeClients_ = 0;
    FrameDuration activeFrameDuration_{1, 30};
    long activeFormatIndex_ = 0;
    int configuredFrameRate_ = 30;
    bool hasLoggedUnavailableFrameBuffer_ = false;

    // Last member: its thread ends before the state above goes.
    StreamQueue timerQueue_{"com.yoq.virtualcamera.stream"};
};

} // namespace vcam

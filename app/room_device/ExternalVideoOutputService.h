#pragma once

#include "room_device/ByomServices.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class SharedSurfacePublisher;
namespace rtc {
struct VideoFrame;
}

// The room-device model's one entry for the virtual-camera feed: every remote
// frame goes into the shared surface, and the size of the frame last written
// is kept in the settings for the meeting side. Starts and stops come from
// session control, frames from the frame thread: one mutex serialises them.
// Log lines go to onLog, outside the lock.
class ExternalVideoOutputService final : public ByomVideoOutputPort {
public:

    // Never fails: without a publisher every start and frame logs the reason.
    explicit ExternalVideoOutputService(qint64 frameRate);
    ~ExternalVideoOutputService() override;

    void setOnLog(LogHandler handler) override;

    void startOutput(const QString& message) override;
    // A 32-bit BGRA frame; the first one starts output by itself.
    void write(const rtc::VideoFrame& frame, std::uint64_t timestampNs) override;
    void stopOutput(const QString& message) override;

    bool isOutputting() const;
    std::optional<QString> sharedTransportInitializationError() const;
    // The identifier of the surface as last announced; 0 without a publisher.
    std::uint32_t surfaceID() const override;
    bool hasSurfacePublisher() const override;
    void clearSurface() override;

private:
    using Lines = std::vector<QString>;
    void startOutputLocked(const QString& message, Lines& lines);
    QString missingPublisherLine() const;
    void deliver(const Lines& lines);

    mutable std::mutex mutex_;
    LogHandler onLog_;
    std::unique_ptr<SharedSurfacePublisher> surfacePublisher_;
    bool isOutputting_ = false;
    std::optional<QString> sharedTransportInitializationError_;
};

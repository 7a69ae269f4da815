/*
 * Produces camera frames at a timed rate on one stream thread and hands them to a FrameSink. The
 * constructor builds the pools and the stream object there; the first client starts a timer whose
 * ticks run emitFrame(), which follows the published rate, fills a buffer from the shared surface
 * or with zeros, and sends it. Starts, stops, changes and snapshots go through timerQueue_.sync(),
 * which runs inline on that thread, so they can nest. One index addresses frameSizes(), the pools
 * and the stream's formats alike.
 */
#include "com_yoq_virtualcamera_extension/VirtualCameraDeviceSource.h"

#include "com_yoq_virtualcamera_extension/CameraLog.h"
#include "com_yoq_virtualcamera_extension/FrameSink.h"
#include "com_yoq_virtualcamera_extension/PixelBuffer.h"
#include "com_yoq_virtualcamera_extension/SharedSurfaceReader.h"
#include "com_yoq_virtualcamera_extension/VirtualCameraStreamSource.h"

#include <QUuid>

#include <cstring>
#include <ctime>

namespace vcam {

namespace {

// Falls back to index 0 if the list should lose 1920x1080.
long indexOfFullHd()
{
    const auto& sizes = VirtualCameraDeviceSource::frameSizes();
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] == FrameSize{1920, 1080})
            return long(i);
    return 0;
}

std::uint64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

// A negative index turns into a huge unsigned value, so one comparison checks both ends: -1 and 4
// both fail for a count of 4.
bool validIndex(long index, std::size_t count) { return static_cast<unsigned long>(index) < count; }

} // namespace

FrameSink::~FrameSink() = default;

const std::vector<FrameSize>& VirtualCameraDeviceSource::frameSizes()
{
    // The order is the meaning of a format index: 0 is 1920x1080 and 3 is 320x180.
    static const std::vector<FrameSize> sizes{{1920, 1080}, {1280, 720}, {640, 360}, {320, 180}};
    return sizes;
}

// The device ID is a new random UUID for each object, so it differs from run to run.
VirtualCameraDeviceSource::VirtualCameraDeviceSource(std::string localizedName, FrameSink& sink)
    : localizedName_(std::move(localizedName)),
      deviceID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
      sink_(sink),
      defaultFormatIndex_(indexOfFullHd())
{
    activeFormatIndex_ = defaultFormatIndex_;
    // sync() waits, so the stream object exists when the constructor returns. A missing surface is
    // not fatal: ensureFrameReader() tries again later.
    timerQueue_.sync([this] {
        VirtualCameraError error;
        frameReader_ = SharedSurfaceReader::create(&error);
        if (!frameReader_)
            cameraLog().error("Shared surface is unavailable during initialization. The extension will retry later. "
                              "Error: {}",
                              error.description());
        configurePipeline();
    });
}

VirtualCameraDeviceSource::~VirtualCameraDeviceSource() { timerQueue_.shutdown(); }

std::set<DeviceProperty> VirtualCameraDeviceSource::availableProperties() const
{
    return {DeviceProperty::transportType, DeviceProperty::model};
}

DeviceProperties VirtualCameraDeviceSource::deviceProperties(const std::set<DeviceProperty>& asked) const
{
    DeviceProperties properties;
    if (asked.count(DeviceProperty::transportType))
        properties.transportType = kTransportVirtual;
    if (asked.count(DeviceProperty::model))
        properties.model = kModel;
    return properties;
}

void VirtualCameraDeviceSource::runOnStream(const std::function<void()>& task) { timerQueue_.sync(task); }

void VirtualCameraDeviceSource::configurePipeline()
{
    SharedSurfaceReader* reader = ensureFrameReader();
    const auto metadata = reader ? reader->readMetadata() : std::nullopt;
    // A published rate of 0 is raised to 1, which keeps zero out of the frame duration; without
    // metadata the rate is 30.
    configuredFrameRate_ = metadata ? int(std::max<std::uint32_t>(metadata->frameRate, 1)) : 30;
    activeFrameDuration_ = FrameDuration{1, configuredFrameRate_};
    activeFormatIndex_ = defaultFormatIndex_;

    bufferPools_.clear();
    std::vector<StreamFormat> formats;
    for (const auto& size : frameSizes()) {
        bufferPools_.push_back(std::make_unique<PixelBufferPool>(size.width, size.height, kPoolThreshold));
        // The longest and shortest durations are equal, so each format offers a single rate.
        formats.push_back(StreamFormat{size, activeFrameDuration_, activeFrameDuration_});
    }
    // This replaces the stream object, so running it again would leave earlier references from
    // streamSource() dangling.
    streamSource_ =
        std::make_unique<VirtualCameraStreamSource>(this, std::move(formats), activeFrameDuration_, activeFormatIndex_);
}

// Returns the reader, creating it if there is none yet, or null on failure. While the surface is
// missing each tick comes here twice, so the flag keeps the log to one line.
SharedSurfaceReader* VirtualCameraDeviceSource::ensureFrameReader()
{
    if (frameReader_)
        return frameReader_.get();
    VirtualCameraError error;
    frameReader_ = SharedSurfaceReader::create(&error);
    if (!frameReader_) {
        if (!hasLoggedUnavailableFrameBuffer_) {
            hasLoggedUnavailableFrameBuffer_ = true;
            cameraLog().error("Shared surface is still unavailable. Output remains black. Error: {}",
                              error.description());
        }
        return nullptr;
    }
    hasLoggedUnavailableFrameBuffer_ = false;
    cameraLog().info("Shared surface became available.");
    return frameReader_.get();
}

void VirtualCameraDeviceSource::startStreaming()
{
    timerQueue_.sync([this] { startStreamingOnQueue(); });
}

void VirtualCameraDeviceSource::startStreamingOnQueue()
{
    // The result is not needed: without a surface, streaming still starts and sends black frames.
    ensureFrameReader();
    ++activeClients_;
    if (!timerQueue_.hasTimer()) {
        startFrameTimer();
        cameraLog().error("Streaming started with {} active client(s).", activeClients_);
    }
}

void VirtualCameraDeviceSource::stopStreaming()
{
    timerQueue_.sync([this] { stopStreamingOnQueue(); });
}

void VirtualCameraDeviceSource::stopStreamingOnQueue()
{
    // With 3 clients a stop leaves 2 and the timer runs on. With 1, or with an extra stop at 0,
    // the count becomes 0 and the timer ends, so it never goes negative.
    if (activeClients_ - 1 >= 1) {
        --activeClients_;
        return;
    }
    activeClients_ = 0;
    timerQueue_.cancelTimer();
    // The next stream starts at the default size again. The stream object holds its own copy of
    // the index, so both are reset.
    activeFormatIndex_ = defaultFormatIndex_;
    if (validIndex(defaultFormatIndex_, streamSource_->formats().size()))
        streamSource_->setCurrentFormatIndex(defaultFormatIndex_);
    cameraLog().error("Streaming stopped.");
}

void VirtualCameraDeviceSource::startFrameTimer()
{
    timerQueue_.startTimer(frameInterval(activeFrameDuration_), [this] { emitFrame(); });
}

// A failure costs only this frame, as the timer keeps running. The sink is called on the stream
// thread, so a slow one delays later ticks and waiting calls.
void VirtualCameraDeviceSource::emitFrame()
{
    refreshFrameRate();
    VirtualCameraError error;
    const auto sample = makeSampleBuffer(&error);
    if (!sample) {
        cameraLog().error("Failed to produce a frame: {}", error.description());
        return;
    }
    sink_.sendSampleBuffer(*sample);
}

void VirtualCameraDeviceSource::refreshFrameRate()
{
    SharedSurfaceReader* reader = ensureFrameReader();
    if (!reader)
        return;
    const auto metadata = reader->readMetadata();
    const int wanted = metadata ? int(std::max<std::uint32_t>(metadata->frameRate, 1)) : 30;
    // The comparison is with the last published rate, not the active duration. If 30 is published
    // and a client sets 1/15, ticks leave 1/15 alone until the published rate changes, say to 60;
    // then 1/60 replaces it.
    if (configuredFrameRate_ == wanted)
        return;
    configuredFrameRate_ = wanted;
    activeFrameDuration_ = FrameDuration{1, wanted};
    streamSource_->setCurrentFrameDuration(activeFrameDuration_);
    // The interval is fixed when the timer starts, so a new rate needs a new timer. This runs
    // inside a tick of the timer being replaced.
    if (timerQueue_.hasTimer()) {
        timerQueue_.cancelTimer();
        startFrameTimer();
    }
}

std::optional<SampleBuffer> VirtualCameraDeviceSource::makeSampleBuffer(VirtualCameraError* error)
{
    std::int32_t status = 0;
    // The index is not checked here; setActiveFormatIndexOnQueue() has to keep it within the
    // pools.
    auto pixels = bufferPools_[std::size_t(activeFormatIndex_)]->take(&status);
    if (!pixels) {
        *error = VirtualCameraError::withStatus(VirtualCameraError::Kind::pixelBuffer, status);
        return std::nullopt;
    }
    if (SharedSurfaceReader* reader = ensureFrameReader()) {
        if (auto failed = reader->copyFrame(*pixels)) {
            *error = *failed;
            return std::nullopt;
        }
    } else if (auto* base = pixels->baseAddress()) {
        // Zeros are black in BGRA and cover whatever the buffer held before.
        std::memset(base, 0, pixels->dataSize());
    }
    return SampleBuffer{std::move(pixels), monotonicNs()};
}

bool VirtualCameraDeviceSource::setActiveFormatIndex(long index)
{
    bool taken = false;
    // Capturing locals by reference works because sync() returns only after the task has run.
    timerQueue_.sync([&] { taken = setActiveFormatIndexOnQueue(index); });
    return taken;
}

bool VirtualCameraDeviceSource::setActiveFormatIndexOnQueue(long index)
{
    const auto& sizes = frameSizes();
    if (!validIndex(index, streamSource_->formats().size())) {
        cameraLog().error("Ignored unsupported active format index {}.", index);
        return false;
    }
    // While clients are active only the current index is accepted: at index 0, asking for 0
    // succeeds and asking for 1 is refused.
    if (activeClients_ >= 1 && index != activeFormatIndex_) {
        const auto& current = sizes[std::size_t(activeFormatIndex_)];
        const auto& requested = sizes[std::size_t(index)];
        cameraLog().error("Ignored active format change while streaming: current={}x{}, requested={}x{}, clients={}.",
                          current.width, current.height, requested.width, requested.height, activeClients_);
        return false;
    }
    activeFormatIndex_ = index;
    cameraLog().error("Active camera format changed to {}x{}.", sizes[std::size_t(index)].width,
                      sizes[std::size_t(index)].height);
    return true;
}

// Leaves the published rate and the stream object's copy as they are; VirtualCameraStreamSource
// sets its own copy before calling this.
void VirtualCameraDeviceSource::setActiveFrameDuration(FrameDuration duration)
{
    timerQueue_.sync([&] {
        activeFrameDuration_ = duration;
        if (timerQueue_.hasTimer()) {
            timerQueue_.cancelTimer();
            startFrameTimer();
        }
    });
}

VirtualCameraDeviceSource::Snapshot VirtualCameraDeviceSource::snapshot()
{
    Snapshot s;
    // One task reads all the fields, so they belong to the same moment.
    timerQueue_.sync([&] {
        s.activeClients = activeClients_;
        s.activeFormatIndex = activeFormatIndex_;
        s.activeFrameDuration = activeFrameDuration_;
        s.configuredFrameRate = configuredFrameRate_;
        s.hasTimer = timerQueue_.hasTimer();
        s.timerInterval = timerQueue_.timerInterval();
        s.hasReader = frameReader_ != nullptr;
    });
    return s;
}

} // namespace vcam

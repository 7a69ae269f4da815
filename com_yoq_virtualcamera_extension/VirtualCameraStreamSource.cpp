/*
 * Holds the stream's own copies of the format index and frame duration, and passes starts, stops
 * and changes to the device. Property calls run as one task through onStream(); the device calls
 * made inside it wait on the same thread, which works because StreamQueue::sync() runs inline
 * there.
 */
#include "com_yoq_virtualcamera_extension/VirtualCameraStreamSource.h"

#include <QUuid>

namespace vcam {

VirtualCameraStreamSource::VirtualCameraStreamSource(VirtualCameraDeviceSource* device,
                                                     std::vector<StreamFormat> formats, FrameDuration frameDuration,
                                                     long formatIndex)
    : device_(device),
      streamID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
      streamFormats_(std::move(formats)),
      currentFrameDuration_(frameDuration),
      currentFormatIndex_(formatIndex)
{
}

void VirtualCameraStreamSource::onStream(const std::function<void()>& task)
{
    // Without a device the task runs on the caller's thread, with no locking.
    if (device_)
        device_->runOnStream(task);
    else
        task();
}

std::set<StreamProperty> VirtualCameraStreamSource::availableProperties() const
{
    return {StreamProperty::activeFormatIndex, StreamProperty::frameDuration};
}

StreamProperties VirtualCameraStreamSource::streamProperties(const std::set<StreamProperty>& asked)
{
    StreamProperties properties;
    onStream([&] {
        if (asked.count(StreamProperty::activeFormatIndex))
            properties.activeFormatIndex = currentFormatIndex_;
        if (asked.count(StreamProperty::frameDuration))
            properties.frameDuration = currentFrameDuration_;
    });
    return properties;
}

std::optional<VirtualCameraError> VirtualCameraStreamSource::setStreamProperties(const StreamProperties& properties)
{
    std::optional<VirtualCameraError> failure;
    onStream([&] {
        if (const auto index = properties.activeFormatIndex) {
            // The cast makes a negative index huge, so -1 fails like one past the end. The return
            // leaves only the task; the error reaches the caller through failure.
            if (static_cast<unsigned long>(*index) >= streamFormats_.size()) {
                failure = VirtualCameraError::sharedBuffer("Unsupported active format index " + std::to_string(*index) +
                                                           ".");
                return;
            }
            // The copy changes only if the device takes the index, so the two stay in step.
            if (!device_ || device_->setActiveFormatIndex(*index))
                currentFormatIndex_ = *index;
        }
        if (const auto duration = properties.frameDuration) {
            currentFrameDuration_ = *duration;
            // The device restarts a running timer, so the new duration applies at once.
            if (device_)
                device_->setActiveFrameDuration(*duration);
        }
    });
    return failure;
}

bool VirtualCameraStreamSource::authorizedToStartStream(const std::string&) const { return true; }

void VirtualCameraStreamSource::startStream()
{
    if (device_)
        device_->startStreaming();
}

void VirtualCameraStreamSource::stopStream()
{
    if (device_)
        device_->stopStreaming();
}

} // namespace vcam

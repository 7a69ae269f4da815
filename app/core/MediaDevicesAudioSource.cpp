#include "core/MediaDevicesAudioSource.h"

#include "core/PulseAudioDeviceList.h"
#include "core/PulseServerWatch.h"

namespace {

// The server's default device by name, monitors included ("" without one).
QByteArray serverDefault(bool output)
{
    const PulseAudioDeviceList server(1000);
    const auto device = output ? server.systemDefaultOutputDevice() : server.systemDefaultInputDevice();
    return device ? device->uid.toUtf8() : QByteArray();
}

} // namespace

MediaDevicesAudioSource::MediaDevicesAudioSource()
    : watchesSystem_(true),
      defaultInput_([] { return serverDefault(false); }),
      defaultOutput_([] { return serverDefault(true); })
{
}

MediaDevicesAudioSource::MediaDevicesAudioSource(DefaultID defaultInput, DefaultID defaultOutput)
    : watchesSystem_(false), defaultInput_(std::move(defaultInput)), defaultOutput_(std::move(defaultOutput))
{
}

MediaDevicesAudioSource::~MediaDevicesAudioSource() { removeListener(); }

bool MediaDevicesAudioSource::addListener(Listener listener)
{
    const QByteArray input = defaultInput_();
    const QByteArray output = defaultOutput_();
    {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
        lastInput_ = input;
        lastOutput_ = output;
    }
    if (watchesSystem_ && !watch_)
        watch_ = std::make_unique<PulseServerWatch>(
            [this](bool sources, bool sinks, const PulseServerWatch::Defaults& defaults) {
                changed(sources, sinks, defaults.source, defaults.sink);
            });
    return true;
}

bool MediaDevicesAudioSource::removeListener()
{
    // Stops the watch's thread first: no report is under way afterwards.
    watch_.reset();
    std::lock_guard lock(mutex_);
    listener_ = nullptr;
    return true;
}

void MediaDevicesAudioSource::inputsChanged() { changed(true, false, defaultInput_(), {}); }

void MediaDevicesAudioSource::outputsChanged() { changed(false, true, {}, defaultOutput_()); }

void MediaDevicesAudioSource::changed(bool inputs, bool outputs, const QByteArray& input, const QByteArray& output)
{
    std::vector<Property> properties{Property::devices};
    {
        std::lock_guard lock(mutex_);
        if (inputs && input != lastInput_) {
            properties.push_back(Property::defaultInput);
            lastInput_ = input;
        }
        if (outputs && output != lastOutput_) {
            properties.push_back(Property::defaultOutput);
            properties.push_back(Property::defaultSystemOutput);
            lastOutput_ = output;
        }
    }
    report(properties);
}

void MediaDevicesAudioSource::report(const std::vector<Property>& properties)
{
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener)
        listener(systemObjectID, properties);
}

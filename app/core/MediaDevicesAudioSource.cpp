#include "core/MediaDevicesAudioSource.h"

#include <QAudioDevice>
#include <QMediaDevices>

MediaDevicesAudioSource::MediaDevicesAudioSource()
    : watchesSystem_(true),
      defaultInput_([] { return QMediaDevices::defaultAudioInput().id(); }),
      defaultOutput_([] { return QMediaDevices::defaultAudioOutput().id(); })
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
    if (watchesSystem_ && !devices_) {
        devices_ = std::make_unique<QMediaDevices>();
        QObject::connect(devices_.get(), &QMediaDevices::audioInputsChanged, devices_.get(),
                         [this] { inputsChanged(); });
        QObject::connect(devices_.get(), &QMediaDevices::audioOutputsChanged, devices_.get(),
                         [this] { outputsChanged(); });
    }
    return true;
}

bool MediaDevicesAudioSource::removeListener()
{
    devices_.reset();
    std::lock_guard lock(mutex_);
    listener_ = nullptr;
    return true;
}

void MediaDevicesAudioSource::inputsChanged()
{
    const QByteArray current = defaultInput_();
    std::vector<Property> properties{Property::devices};
    {
        std::lock_guard lock(mutex_);
        if (current != lastInput_)
            properties.push_back(Property::defaultInput);
        lastInput_ = current;
    }
    report(properties);
}

void MediaDevicesAudioSource::outputsChanged()
{
    const QByteArray current = defaultOutput_();
    std::vector<Property> properties{Property::devices};
    {
        std::lock_guard lock(mutex_);
        if (current != lastOutput_) {
            properties.push_back(Property::defaultOutput);
            properties.push_back(Property::defaultSystemOutput);
        }
        lastOutput_ = current;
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

#include "core/AudioDevicesManager.h"

#include "core/Log.h"
#include "core/MediaDevicesAudioSource.h"
#include "core/PulseAudioDeviceList.h"
#include "kit/base/QPDebouncer.h"
#include "runtime/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QVariant>

namespace {

struct AudioNotificationEntry {
    AudioDeviceSource::Property property;
    const QString& name;
    const char* message;
};

const AudioNotificationEntry kAudioNotifications[] = {
    {AudioDeviceSource::Property::devices, audioDeviceListDidChange, "设备列表变化 "},
    {AudioDeviceSource::Property::defaultInput, defaultInputDeviceDidChange, "默认输入设备变化 "},
    {AudioDeviceSource::Property::defaultOutput, defaultOutputDeviceDidChange, "默认输出设备变化 "},
    {AudioDeviceSource::Property::defaultSystemOutput, defaultSystemOutputDeviceDidChange, "默认系统输出设备变化 "},
};

} // namespace

AudioDevicesManager& AudioDevicesManager::shared()
{
    static AudioDevicesManager* manager = new AudioDevicesManager(systemSource(), std::make_shared<PulseAudioDeviceList>());
    return *manager;
}

std::unique_ptr<AudioDeviceSource> AudioDevicesManager::systemSource()
{
    return std::make_unique<MediaDevicesAudioSource>();
}

AudioDevicesManager::AudioDevicesManager(std::unique_ptr<AudioDeviceSource> source,
                                         std::shared_ptr<AudioDeviceLayer> layer)
    : source_(std::move(source)), layer_(std::move(layer)), context_(std::make_unique<QObject>())
{
    if (auto* app = QCoreApplication::instance(); app && context_->thread() != app->thread())
        context_->moveToThread(app->thread());
    for (const AudioNotificationEntry& e : kAudioNotifications)
        pendingNotifications_.emplace(e.name, std::make_unique<QPDebouncer>(delay(e.name), context_.get()));
}

AudioDevicesManager::~AudioDevicesManager()
{
    if (isRegisteredForNotifications_)
        source_->removeListener();
}

double AudioDevicesManager::delay(const QString& name)
{
    return name == audioDeviceListDidChange ? 0.25 : 1.0;
}

void AudioDevicesManager::addDeviceListener()
{
    if (!source_)
        return;
    if (isRegisteredForNotifications_)
        removeDeviceListener();
    const bool added = source_->addListener(
        [this](quint32 objectID, const std::vector<AudioDeviceSource::Property>& properties) {
            propertiesChanged(objectID, properties);
        });
    if (added)
        isRegisteredForNotifications_ = true;
    else
        logInfo(QStringLiteral("Unable to add property listener for systemObjectID"));
}

void AudioDevicesManager::removeDeviceListener()
{
    if (source_->removeListener())
        isRegisteredForNotifications_ = false;
    else
        logInfo(QStringLiteral("Unable to remove property listener"));
}

void AudioDevicesManager::propertiesChanged(quint32 objectID,
                                            const std::vector<AudioDeviceSource::Property>& properties)
{
    for (const auto property : properties) {
        for (const AudioNotificationEntry& e : kAudioNotifications) {
            if (e.property != property)
                continue;
            logAction(QString::fromUtf8(e.message) + QString::number(objectID), LogEventType::other);
            const QString name = e.name;
            if (QThread::currentThread() == context_->thread())
                debounce(name, objectID);
            else
                QMetaObject::invokeMethod(
                    context_.get(), [this, name, objectID] { debounce(name, objectID); }, Qt::QueuedConnection);
        }
    }
}

void AudioDevicesManager::debounce(const QString& name, quint32 objectID)
{
    pendingNotifications_.at(name)->call([name, objectID] {
        rt::NotificationCenter::defaultCenter().post(name, QVariant::fromValue(objectID));
    });
}

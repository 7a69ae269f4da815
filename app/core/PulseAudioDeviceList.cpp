#include "core/PulseAudioDeviceList.h"

#include "virtualaudio/VirtualAudioDevices.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <functional>

AudioDeviceList::~AudioDeviceList() = default;
AudioDeviceLayer::~AudioDeviceLayer() = default;

namespace {

using PulseSteady = std::chrono::steady_clock;

// One short-lived connection to the sound server on its own main loop.
class PulseSession {
public:
    explicit PulseSession(int timeoutMs) : deadline_(PulseSteady::now() + std::chrono::milliseconds(timeoutMs))
    {
        loop_ = pa_mainloop_new();
        if (!loop_)
            return;
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "ZuvanorTouch");
        if (!context_)
            return;
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        while (iterate()) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) {
                ready_ = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(state))
                return;
        }
    }
    ~PulseSession()
    {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_mainloop_free(loop_);
    }
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    pa_context* context() const { return ready_ ? context_ : nullptr; }

    // Runs the loop until `op` is done; false on time-out or a dropped server.
    bool wait(pa_operation* op)
    {
        if (!op)
            return false;
        bool ok = true;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!iterate() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
                ok = false;
                pa_operation_cancel(op);
                break;
            }
        }
        pa_operation_unref(op);
        return ok;
    }

private:
    bool iterate()
    {
        if (PulseSteady::now() > deadline_)
            return false;
        // Blocks at most until the next event; the server answers promptly.
        return pa_mainloop_iterate(loop_, 1, nullptr) >= 0;
    }

    PulseSteady::time_point deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
};

struct PulseListing {
    std::vector<AudioDevice> devices;
};

void pulseSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    if (eol || !info)
        return;
    auto* out = static_cast<PulseListing*>(userdata);
    out->devices.push_back({info->index, QString::fromUtf8(info->name),
                            QString::fromUtf8(info->description ? info->description : info->name),
                            PulseAudioDeviceList::isCombiningSink(QString::fromUtf8(info->driver ? info->driver : ""))});
}

void pulseSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    if (eol || !info)
        return;
    const QString name = QString::fromUtf8(info->name);
    auto* out = static_cast<PulseListing*>(userdata);
    out->devices.push_back({info->index, name, QString::fromUtf8(info->description ? info->description : info->name),
                            PulseAudioDeviceList::isMonitorSource(name, info->monitor_of_sink != PA_INVALID_INDEX)});
}

struct PulseDefaults {
    QString sink;
    QString source;
};

void pulseServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* out = static_cast<PulseDefaults*>(userdata);
    if (!info)
        return;
    out->sink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    out->source = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
}

void pulseSuccess(pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; }

// Inputs without monitors unless `withAggregates`; outputs are all listed.
std::vector<AudioDevice> withoutMonitors(std::vector<AudioDevice> devices, bool outputs, bool withAggregates)
{
    if (outputs || withAggregates)
        return devices;
    std::erase_if(devices, [](const AudioDevice& d) { return d.aggregate; });
    return devices;
}

std::vector<AudioDevice> pulseList(int timeoutMs, bool outputs, bool withAggregates)
{
    PulseSession session(timeoutMs);
    PulseListing listing;
    if (pa_context* c = session.context()) {
        pa_operation* op = outputs ? pa_context_get_sink_info_list(c, pulseSinkInfo, &listing)
                                   : pa_context_get_source_info_list(c, pulseSourceInfo, &listing);
        if (!session.wait(op))
            return {};
    }
    // Another demo's room devices on this sound server are not this room's.
    std::erase_if(listing.devices,
                  [](const AudioDevice& d) { return virtualaudio::isAnotherScopesDevice(d.uid.toStdString()); });
    return withoutMonitors(std::move(listing.devices), outputs, withAggregates);
}

std::optional<AudioDevice> pulseDefault(int timeoutMs, bool output, bool withAggregates)
{
    PulseSession session(timeoutMs);
    pa_context* c = session.context();
    if (!c)
        return std::nullopt;
    PulseDefaults defaults;
    if (!session.wait(pa_context_get_server_info(c, pulseServerInfo, &defaults)))
        return std::nullopt;
    PulseListing listing;
    pa_operation* op = output ? pa_context_get_sink_info_list(c, pulseSinkInfo, &listing)
                              : pa_context_get_source_info_list(c, pulseSourceInfo, &listing);
    if (!session.wait(op))
        return std::nullopt;
    const QString& wanted = output ? defaults.sink : defaults.source;
    for (const AudioDevice& d : withoutMonitors(std::move(listing.devices), output, withAggregates))
        if (d.uid == wanted)
            return d;
    return std::nullopt;
}

bool pulseSetDefault(int timeoutMs, bool output, const QString& uid)
{
    if (uid.isEmpty())
        return false;
    PulseSession session(timeoutMs);
    pa_context* c = session.context();
    if (!c)
        return false;
    bool ok = false;
    const QByteArray name = uid.toUtf8();
    pa_operation* op = output ? pa_context_set_default_sink(c, name.constData(), pulseSuccess, &ok)
                              : pa_context_set_default_source(c, name.constData(), pulseSuccess, &ok);
    return session.wait(op) && ok;
}

struct PulseOwner {
    std::uint32_t module = PA_INVALID_INDEX;
};

void pulseSinkOwner(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    if (!eol && info)
        static_cast<PulseOwner*>(userdata)->module = info->owner_module;
}

void pulseSourceOwner(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    if (!eol && info)
        static_cast<PulseOwner*>(userdata)->module = info->owner_module;
}

} // namespace

PulseAudioDeviceList::PulseAudioDeviceList(int timeoutMs) : timeoutMs_(timeoutMs) {}

bool PulseAudioDeviceList::isMonitorSource(const QString& name, bool monitorOfSink)
{
    return monitorOfSink || name.endsWith(QLatin1String(".monitor"));
}

bool PulseAudioDeviceList::isCombiningSink(const QString& driver)
{
    return driver.contains(QLatin1String("combine"));
}

std::vector<AudioDevice> PulseAudioDeviceList::outputDevices() const { return pulseList(timeoutMs_, true, false); }
std::vector<AudioDevice> PulseAudioDeviceList::inputDevices() const { return pulseList(timeoutMs_, false, false); }
std::optional<AudioDevice> PulseAudioDeviceList::defaultOutputDevice() const
{
    return pulseDefault(timeoutMs_, true, false);
}
std::optional<AudioDevice> PulseAudioDeviceList::defaultInputDevice() const
{
    return pulseDefault(timeoutMs_, false, false);
}

std::vector<AudioDevice> PulseAudioDeviceList::allOutputDevices() const { return pulseList(timeoutMs_, true, true); }
std::vector<AudioDevice> PulseAudioDeviceList::allInputDevices() const { return pulseList(timeoutMs_, false, true); }
std::optional<AudioDevice> PulseAudioDeviceList::systemDefaultOutputDevice() const
{
    return pulseDefault(timeoutMs_, true, true);
}
std::optional<AudioDevice> PulseAudioDeviceList::systemDefaultInputDevice() const
{
    return pulseDefault(timeoutMs_, false, true);
}

bool PulseAudioDeviceList::setDefaultOutputDevice(const AudioDevice& device)
{
    return pulseSetDefault(timeoutMs_, true, device.uid);
}

bool PulseAudioDeviceList::setDefaultInputDevice(const AudioDevice& device)
{
    return pulseSetDefault(timeoutMs_, false, device.uid);
}

bool PulseAudioDeviceList::unloadDeviceModules(const QStringList& sources, const QStringList& sinks)
{
    PulseSession session(timeoutMs_);
    pa_context* c = session.context();
    if (!c)
        return false;
    std::vector<std::uint32_t> modules;
    const auto owner = [&](const QString& name, bool sink) {
        PulseOwner found;
        const QByteArray n = name.toUtf8();
        pa_operation* op = sink ? pa_context_get_sink_info_by_name(c, n.constData(), pulseSinkOwner, &found)
                                : pa_context_get_source_info_by_name(c, n.constData(), pulseSourceOwner, &found);
        if (session.wait(op) && found.module != PA_INVALID_INDEX &&
            std::find(modules.begin(), modules.end(), found.module) == modules.end())
            modules.push_back(found.module);
    };
    for (const QString& name : sources)
        owner(name, false);
    for (const QString& name : sinks)
        owner(name, true);
    bool ok = true;
    for (const std::uint32_t module : modules) {
        bool unloaded = false;
        ok = session.wait(pa_context_unload_module(c, module, pulseSuccess, &unloaded)) && unloaded && ok;
    }
    return ok;
}

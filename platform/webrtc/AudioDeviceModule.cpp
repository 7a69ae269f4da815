#include "webrtc/AudioDeviceModule.h"

#include "webrtc/AudioLevel.h"
#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"
#include "webrtc/ListenerSet.h"

#include "runtime/SerialQueue.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <atomic>
#include <map>
#include <mutex>

namespace rtc {

namespace {

constexpr const char* kRawCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";
constexpr const char* kEchoProbeName = "zt-echo-probe";

} // namespace

struct AudioDeviceModule::Impl {
    struct SinkEntry {
        bool processed = false;
        std::shared_ptr<PcmSink> fn;
    };

    // Configuration and pipelines; never taken on a streaming thread.
    mutable std::mutex mutex;
    Mode mode = Mode::Devices;
    std::uint32_t mic = 0;
    std::uint32_t spk = 0;
    GstElement* capture = nullptr;
    GstElement* injectSrc = nullptr;
    GstCaps* injectCaps = nullptr;
    GstElement* playout = nullptr;
    GstElement* mixer = nullptr;
    bool playoutToCallback = false;

    std::mutex sinksMutex;
    std::map<int, SinkEntry> sinks;
    int nextSink = 1;
    ListenerSet<int> levelListeners;
    std::mutex levelMutex;
    AudioLevel level{AudioDeviceModule::kSampleRate / 10};

    std::mutex callbackMutex;
    std::shared_ptr<PlayoutCallback> playoutCallback;

    std::mutex streamsMutex;
    std::map<int, GstElement*> streams; // appsrc of each playout stream
    int nextStream = 1;

    std::mutex registryMutex;
    std::map<std::string, std::uint32_t> idsByName;
    std::map<std::uint32_t, Device> known;
    std::uint32_t nextDeviceId = 1;

    // --- capture -------------------------------------------------------

    void deliverCapture(const std::int16_t* samples, std::size_t frames, bool processed, bool levelToo)
    {
        if (levelToo) {
            int l = 0;
            bool report;
            {
                std::lock_guard lock(levelMutex);
                report = level.add(samples, frames, l);
            }
            if (report)
                levelListeners.notify(l);
        }
        std::vector<std::shared_ptr<PcmSink>> targets;
        {
            std::lock_guard lock(sinksMutex);
            for (const auto& [id, e] : sinks) {
                // Without a processing branch every sink takes the raw samples.
                if (processed == e.processed || !hasProcessedBranch)
                    targets.push_back(e.fn);
            }
        }
        for (const auto& fn : targets)
            (*fn)(samples, frames);
    }

    std::atomic<bool> hasProcessedBranch{false};

    static GstFlowReturn onCaptureSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        const bool processed = g_strcmp0(GST_OBJECT_NAME(sink), "processed") == 0;
        GstBuffer* buf = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            self->deliverCapture(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2, processed, !processed);
            gst_buffer_unmap(buf, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    std::string deviceNameLocked(std::uint32_t id)
    {
        if (id == 0)
            return {};
        std::lock_guard lock(registryMutex);
        auto it = known.find(id);
        return it == known.end() ? std::string() : it->second.name;
    }

    // Called with `mutex` held.
    void startCaptureLocked()
    {
        if (capture)
            return;
        gst::ensureInit();
        std::string desc;
        bool processing = false;
        switch (mode) {
        case Mode::Test:
            desc = std::string("audiotestsrc is-live=true wave=sine freq=440 volume=0.3 samplesperbuffer=480 ! ") + kRawCaps +
                   " ! appsink name=raw sync=false";
            break;
        case Mode::Injected:
            desc = std::string("appsrc name=inject is-live=true format=time do-timestamp=true ! audioconvert ! "
                               "audioresample ! ") +
                   kRawCaps + " ! appsink name=raw sync=false";
            break;
        case Mode::Devices: {
            std::string dev = deviceNameLocked(mic);
            GstElementFactory* dsp = gst_element_factory_find("webrtcdsp");
            processing = dsp != nullptr;
            if (dsp)
                gst_object_unref(dsp);
            desc = "pulsesrc name=src buffer-time=20000 latency-time=10000 ! audioconvert ! audioresample ! " +
                   std::string(kRawCaps) + " ! tee name=t t. ! queue ! appsink name=raw sync=false";
            if (processing) {
                // The echo canceller needs the playout's probe to exist first.
                startPlayoutLocked();
                desc += std::string(" t. ! queue ! webrtcdsp probe=") + kEchoProbeName + " ! appsink name=processed sync=false";
            }
            break;
        }
        }
        GError* err = nullptr;
        GstElement* pipeline = gst_parse_launch(desc.c_str(), &err);
        if (!pipeline) {
            log(LogLevel::Error, std::string("audio capture could not be built: ") + (err ? err->message : "?"));
            g_clear_error(&err);
            return;
        }
        g_clear_error(&err);
        if (mode == Mode::Devices) {
            const std::string dev = deviceNameLocked(mic);
            if (!dev.empty()) {
                GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
                g_object_set(src, "device", dev.c_str(), nullptr);
                gst_object_unref(src);
            }
        }
        GstAppSinkCallbacks cbs{};
        cbs.new_sample = &Impl::onCaptureSample;
        for (const char* name : {"raw", "processed"}) {
            if (GstElement* s = gst_bin_get_by_name(GST_BIN(pipeline), name)) {
                gst_app_sink_set_callbacks(GST_APP_SINK(s), &cbs, this, nullptr);
                gst_object_unref(s);
            }
        }
        hasProcessedBranch = processing;
        injectSrc = gst_bin_get_by_name(GST_BIN(pipeline), "inject");
        gst::watchBus(pipeline, "audio capture");
        capture = pipeline;
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            log(LogLevel::Error, "audio capture could not start");
    }

    void stopCaptureLocked()
    {
        if (!capture)
            return;
        if (injectSrc) {
            gst_object_unref(injectSrc);
            injectSrc = nullptr;
        }
        if (injectCaps) {
            gst_caps_unref(injectCaps);
            injectCaps = nullptr;
        }
        gst::releasePipeline(capture);
        capture = nullptr;
    }

    // --- playout -------------------------------------------------------

    static GstFlowReturn onPlayoutSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        std::shared_ptr<PlayoutCallback> cb;
        {
            std::lock_guard lock(self->callbackMutex);
            cb = self->playoutCallback;
        }
        GstBuffer* buf = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (cb && buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            (*cb)(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2, kSampleRate, kChannels);
            gst_buffer_unmap(buf, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    void startPlayoutLocked()
    {
        if (playout)
            return;
        gst::ensureInit();
        bool toCallback;
        {
            std::lock_guard lock(callbackMutex);
            toCallback = playoutCallback != nullptr;
        }
        std::string sink;
        if (toCallback)
            sink = "appsink name=out sync=false";
        else if (mode == Mode::Test)
            sink = "fakesink name=out sync=false async=false";
        else
            sink = "pulsesink name=out async=false buffer-time=40000 latency-time=10000";
        std::string probe;
        if (mode == Mode::Devices) {
            if (GstElementFactory* f = gst_element_factory_find("webrtcechoprobe")) {
                gst_object_unref(f);
                probe = std::string("webrtcechoprobe name=") + kEchoProbeName + " ! ";
            }
        }
        // A silent live input keeps the mixer running between streams.
        const std::string desc = std::string("audiotestsrc wave=silence is-live=true samplesperbuffer=480 ! ") + kRawCaps +
                                 " ! audiomixer name=mix latency=40000000 ! " + kRawCaps + " ! " + probe + sink;
        GError* err = nullptr;
        GstElement* pipeline = gst_parse_launch(desc.c_str(), &err);
        if (!pipeline) {
            log(LogLevel::Error, std::string("audio playout could not be built: ") + (err ? err->message : "?"));
            g_clear_error(&err);
            return;
        }
        g_clear_error(&err);
        GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        if (toCallback) {
            GstAppSinkCallbacks cbs{};
            cbs.new_sample = &Impl::onPlayoutSample;
            gst_app_sink_set_callbacks(GST_APP_SINK(out), &cbs, this, nullptr);
        } else if (mode != Mode::Test) {
            const std::string dev = deviceNameLocked(spk);
            if (!dev.empty())
                g_object_set(out, "device", dev.c_str(), nullptr);
        }
        gst_object_unref(out);
        playoutToCallback = toCallback;
        mixer = gst_bin_get_by_name(GST_BIN(pipeline), "mix");
        gst::watchBus(pipeline, "audio playout");
        playout = pipeline;
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            log(LogLevel::Error, "audio playout could not start");
        // Reattach the open streams (after a rebuild).
        std::lock_guard lock(streamsMutex);
        for (auto& [id, src] : streams) {
            if (src) {
                gst_object_unref(src);
                src = nullptr;
            }
            src = addStreamBranchLocked();
        }
    }

    // Called with `mutex` held: an appsrc branch into the mixer, with no
    // thread of its own in between. The appsrc keeps at most 200 ms, dropping
    // the oldest, and answers the latency query with that bound (a live mixer
    // needs one).
    GstElement* addStreamBranchLocked()
    {
        constexpr guint64 kStreamQueue = 200 * GST_MSECOND;
        if (!playout || !mixer)
            return nullptr;
        GstElement* src = gst_element_factory_make("appsrc", nullptr);
        GstCaps* caps = gst_caps_from_string(kRawCaps);
        g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps", caps, "max-bytes",
                     guint64(0), "max-buffers", guint64(0), "max-time", kStreamQueue, "leaky-type",
                     GST_APP_LEAKY_TYPE_DOWNSTREAM, "block", FALSE, "min-latency", gint64(0), "max-latency",
                     gint64(kStreamQueue), nullptr);
        gst_caps_unref(caps);
        gst_bin_add(GST_BIN(playout), src);
        GstPad* mixPad = gst_element_request_pad_simple(mixer, "sink_%u");
        GstPad* srcPad = gst_element_get_static_pad(src, "src");
        gst_pad_link(srcPad, mixPad);
        gst_object_unref(srcPad);
        gst_object_unref(mixPad);
        gst_element_sync_state_with_parent(src);
        return GST_ELEMENT(gst_object_ref(src));
    }

    void removeStreamBranchLocked(GstElement* src)
    {
        if (!src)
            return;
        if (playout) {
            GstElement* pipeline = GST_ELEMENT(gst_object_ref(playout));
            GstElement* mix = GST_ELEMENT(gst_object_ref(mixer));
            // Unlink and drop off the caller's thread.
            gst::teardownQueue().async([pipeline, mix, src = GST_ELEMENT(gst_object_ref(src))] {
                GstPad* srcPad = gst_element_get_static_pad(src, "src");
                GstPad* mixPad = gst_pad_get_peer(srcPad);
                gst_object_unref(srcPad);
                gst_element_set_state(src, GST_STATE_NULL);
                if (mixPad) {
                    gst_element_release_request_pad(mix, mixPad);
                    gst_object_unref(mixPad);
                }
                gst_bin_remove(GST_BIN(pipeline), src);
                gst_object_unref(src);
                gst_object_unref(mix);
                gst_object_unref(pipeline);
            });
        }
        gst_object_unref(src);
    }

    void stopPlayoutLocked()
    {
        if (!playout)
            return;
        {
            std::lock_guard lock(streamsMutex);
            for (auto& [id, src] : streams) {
                if (src)
                    gst_object_unref(src);
                src = nullptr;
            }
        }
        if (mixer) {
            gst_object_unref(mixer);
            mixer = nullptr;
        }
        gst::releasePipeline(playout);
        playout = nullptr;
    }

    bool captureWantedLocked()
    {
        std::lock_guard lock(sinksMutex);
        return !sinks.empty();
    }

    bool playoutWantedLocked()
    {
        std::lock_guard lock(streamsMutex);
        return !streams.empty();
    }

    void rebuildLocked()
    {
        const bool cap = capture != nullptr;
        const bool play = playout != nullptr;
        stopCaptureLocked();
        stopPlayoutLocked();
        if (play || playoutWantedLocked())
            startPlayoutLocked();
        if (cap || captureWantedLocked())
            startCaptureLocked();
    }

    // --- devices -------------------------------------------------------

    // One device monitor for the process, started on first use. Once started,
    // its providers keep their lists current and report changes on its bus,
    // so a query reads the cache and re-reads the lists only after a change.
    std::mutex devicesMutex;
    GstDeviceMonitor* monitor = nullptr;
    bool monitorTried = false;
    bool monitorRunning = false;
    std::atomic<bool> devicesChanged{true};
    std::vector<Device> cachedCapture;
    std::vector<Device> cachedPlayout;
    int deviceReads = 0;

    static GstBusSyncReply onMonitorMessage(GstBus*, GstMessage* message, gpointer data)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
        case GST_MESSAGE_DEVICE_REMOVED:
        case GST_MESSAGE_DEVICE_CHANGED:
            static_cast<Impl*>(data)->devicesChanged = true;
            break;
        default:
            break;
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    void startMonitorLocked()
    {
        monitorTried = true;
        gst::ensureInit();
        monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
        GstBus* bus = gst_device_monitor_get_bus(monitor);
        gst_bus_set_sync_handler(bus, &Impl::onMonitorMessage, this, nullptr);
        gst_object_unref(bus);
        monitorRunning = gst_device_monitor_start(monitor);
        if (!monitorRunning)
            log(LogLevel::Warning, "audio device monitor could not start: no audio devices");
    }

    // Both lists, from the cache unless a change was reported since.
    void refreshLocked()
    {
        if (!monitorTried)
            startMonitorLocked();
        // No provider could start (no sound server): there is nothing to list.
        if (!monitorRunning || !devicesChanged.exchange(false))
            return;
        ++deviceReads;
        GList* devices = gst_device_monitor_get_devices(monitor);
        cachedCapture = collect(devices, "Audio/Source", "pulsesrc");
        cachedPlayout = collect(devices, "Audio/Sink", "pulsesink");
        g_list_free_full(devices, gst_object_unref);
    }

    std::vector<Device> devices(bool capture)
    {
        std::lock_guard lock(devicesMutex);
        refreshLocked();
        return capture ? cachedCapture : cachedPlayout;
    }

    std::vector<Device> collect(GList* devices, const char* klass, const char* factoryName)
    {
        std::vector<Device> out;
        for (GList* l = devices; l; l = l->next) {
            GstDevice* dev = GST_DEVICE(l->data);
            if (!gst_device_has_classes(dev, klass))
                continue;
            GstElement* element = gst_device_create_element(dev, nullptr);
            if (!element)
                continue;
            GstElementFactory* f = gst_element_get_factory(element);
            const bool ours = f && g_strcmp0(GST_OBJECT_NAME(f), factoryName) == 0;
            gchar* name = nullptr;
            if (ours && g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device"))
                g_object_get(element, "device", &name, nullptr);
            gst_object_unref(element);
            if (!name)
                continue;
            Device d;
            d.name = name;
            g_free(name);
            gchar* display = gst_device_get_display_name(dev);
            d.description = display ? display : d.name;
            g_free(display);
            if (GstStructure* props = gst_device_get_properties(dev)) {
                gboolean isDefault = FALSE;
                if (gst_structure_get_boolean(props, "is-default", &isDefault))
                    d.isDefault = isDefault;
                gst_structure_free(props);
            }
            {
                std::lock_guard lock(registryMutex);
                auto [it, added] = idsByName.emplace(d.name, nextDeviceId);
                if (added)
                    ++nextDeviceId;
                d.id = it->second;
                known[d.id] = d;
            }
            out.push_back(d);
        }
        return out;
    }
};

AudioDeviceModule& AudioDeviceModule::shared()
{
    // Lives for the process: streaming threads may call into it until exit.
    static auto* adm = new AudioDeviceModule();
    return *adm;
}

AudioDeviceModule::AudioDeviceModule() : impl_(std::make_unique<Impl>()) {}
AudioDeviceModule::~AudioDeviceModule() = default;

void AudioDeviceModule::setMode(Mode mode)
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->mode == mode)
        return;
    impl_->mode = mode;
    impl_->rebuildLocked();
}

AudioDeviceModule::Mode AudioDeviceModule::mode() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->mode;
}

bool AudioDeviceModule::deliverRecordedData(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels)
{
    if (!samples || frames == 0 || sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 8)
        return false;
    GstElement* src = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->mode != Mode::Injected || !impl_->injectSrc)
            return false;
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, sampleRate,
                                            "channels", G_TYPE_INT, channels, "layout", G_TYPE_STRING, "interleaved",
                                            nullptr);
        if (!impl_->injectCaps || !gst_caps_is_equal(caps, impl_->injectCaps)) {
            gst_app_src_set_caps(GST_APP_SRC(impl_->injectSrc), caps);
            if (impl_->injectCaps)
                gst_caps_unref(impl_->injectCaps);
            impl_->injectCaps = gst_caps_ref(caps);
        }
        gst_caps_unref(caps);
        src = GST_ELEMENT(gst_object_ref(impl_->injectSrc));
    }
    const gsize bytes = frames * std::size_t(channels) * 2;
    GstBuffer* buf = gst_buffer_new_memdup(samples, bytes);
    GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(frames, GST_SECOND, guint64(sampleRate));
    const bool ok = gst_app_src_push_buffer(GST_APP_SRC(src), buf) == GST_FLOW_OK;
    gst_object_unref(src);
    return ok;
}

void AudioDeviceModule::setPlayoutCallback(PlayoutCallback callback)
{
    std::lock_guard lock(impl_->mutex);
    bool changed;
    {
        std::lock_guard cbLock(impl_->callbackMutex);
        changed = bool(impl_->playoutCallback) != bool(callback);
        impl_->playoutCallback = callback ? std::make_shared<PlayoutCallback>(std::move(callback)) : nullptr;
    }
    if (changed && impl_->playout) {
        impl_->stopPlayoutLocked();
        impl_->startPlayoutLocked();
    }
}

std::vector<AudioDeviceModule::Device> AudioDeviceModule::captureDevices()
{
    return impl_->devices(true);
}

std::vector<AudioDeviceModule::Device> AudioDeviceModule::playoutDevices()
{
    return impl_->devices(false);
}

int AudioDeviceModule::deviceListReads() const
{
    std::lock_guard lock(impl_->devicesMutex);
    return impl_->deviceReads;
}

std::uint32_t AudioDeviceModule::defaultCaptureDevice()
{
    const auto devices = captureDevices();
    for (const auto& d : devices) {
        if (d.isDefault)
            return d.id;
    }
    return devices.empty() ? 0 : devices.front().id;
}

std::string AudioDeviceModule::deviceDescription(std::uint32_t id)
{
    std::lock_guard lock(impl_->registryMutex);
    auto it = impl_->known.find(id);
    return it == impl_->known.end() ? std::string() : it->second.description;
}

void AudioDeviceModule::setMicrophone(std::uint32_t id)
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->mic == id)
        return;
    impl_->mic = id;
    if (impl_->capture && impl_->mode == Mode::Devices) {
        impl_->stopCaptureLocked();
        impl_->startCaptureLocked();
    }
}

void AudioDeviceModule::setSpeaker(std::uint32_t id)
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->spk == id)
        return;
    impl_->spk = id;
    if (impl_->playout && impl_->mode == Mode::Devices && !impl_->playoutToCallback) {
        const bool cap = impl_->capture != nullptr;
        impl_->stopCaptureLocked();
        impl_->stopPlayoutLocked();
        impl_->startPlayoutLocked();
        if (cap)
            impl_->startCaptureLocked();
    }
}

std::uint32_t AudioDeviceModule::microphone() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->mic;
}

std::uint32_t AudioDeviceModule::speaker() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->spk;
}

int AudioDeviceModule::addCaptureSink(bool voiceProcessing, PcmSink sink)
{
    std::lock_guard lock(impl_->mutex);
    int id;
    {
        std::lock_guard sl(impl_->sinksMutex);
        id = impl_->nextSink++;
        impl_->sinks[id] = Impl::SinkEntry{voiceProcessing, std::make_shared<PcmSink>(std::move(sink))};
    }
    impl_->startCaptureLocked();
    return id;
}

void AudioDeviceModule::removeCaptureSink(int id)
{
    std::lock_guard lock(impl_->mutex);
    bool empty;
    {
        std::lock_guard sl(impl_->sinksMutex);
        impl_->sinks.erase(id);
        empty = impl_->sinks.empty();
    }
    if (empty)
        impl_->stopCaptureLocked();
}

int AudioDeviceModule::addCaptureLevelListener(std::function<void(int)> fn)
{
    return impl_->levelListeners.add(std::move(fn));
}

void AudioDeviceModule::removeCaptureLevelListener(int id)
{
    impl_->levelListeners.remove(id);
}

int AudioDeviceModule::openPlayoutStream()
{
    std::lock_guard lock(impl_->mutex);
    impl_->startPlayoutLocked();
    GstElement* src = impl_->addStreamBranchLocked();
    std::lock_guard sl(impl_->streamsMutex);
    const int id = impl_->nextStream++;
    impl_->streams[id] = src;
    return id;
}

void AudioDeviceModule::writePlayout(int stream, const std::int16_t* samples, std::size_t frames)
{
    if (!samples || frames == 0)
        return;
    GstElement* src = nullptr;
    {
        std::lock_guard sl(impl_->streamsMutex);
        auto it = impl_->streams.find(stream);
        if (it == impl_->streams.end() || !it->second)
            return;
        src = GST_ELEMENT(gst_object_ref(it->second));
    }
    GstBuffer* buf = gst_buffer_new_memdup(samples, frames * 2);
    GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(frames, GST_SECOND, kSampleRate);
    gst_app_src_push_buffer(GST_APP_SRC(src), buf);
    gst_object_unref(src);
}

void AudioDeviceModule::closePlayoutStream(int stream)
{
    std::lock_guard lock(impl_->mutex);
    GstElement* src = nullptr;
    bool empty;
    {
        std::lock_guard sl(impl_->streamsMutex);
        auto it = impl_->streams.find(stream);
        if (it == impl_->streams.end())
            return;
        src = it->second;
        impl_->streams.erase(it);
        empty = impl_->streams.empty();
    }
    if (empty) {
        if (src)
            gst_object_unref(src);
        // Devices mode keeps the playout while capture needs its echo probe.
        if (!(impl_->capture && impl_->mode == Mode::Devices && impl_->hasProcessedBranch))
            impl_->stopPlayoutLocked();
    } else {
        impl_->removeStreamBranchLocked(src);
    }
}

bool AudioDeviceModule::isCapturing() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->capture != nullptr;
}

int AudioDeviceModule::playoutStreamCount() const
{
    std::lock_guard sl(impl_->streamsMutex);
    return int(impl_->streams.size());
}

} // namespace rtc

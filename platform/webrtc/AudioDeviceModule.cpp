#include "webrtc/AudioDeviceModule.h"

#include "webrtc/AudioLevel.h"
#include "webrtc/AudioPlayout.h"
#include "webrtc/DelayTally.h"
#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"
#include "webrtc/ListenerSet.h"
#include "webrtc/VoiceProcessing.h"

#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace rtc {

namespace {

constexpr const char* kRawCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

} // namespace

struct AudioDeviceModule::Impl {
    struct SinkEntry {
        bool processed = false;
        std::shared_ptr<PcmSink> fn;
    };

    // Configuration and pipelines; never taken on a streaming thread, and
    // never held while a stream of the sound server opens or closes.
    mutable std::mutex mutex;
    Mode mode = Mode::Devices;
    // Changed under `mutex`; read without it by the screens, which must not
    // wait while a device that a stalled sound server holds is opened.
    std::atomic<std::uint32_t> mic{0};
    std::atomic<std::uint32_t> spk{0};
    GstElement* capture = nullptr;
    std::uint64_t captureGeneration = 0; // of the capture started last
    // Of the device its source opened last: a failure told by the source of
    // an earlier choice is over.
    std::atomic<std::uint64_t> sourceGeneration{0};
    std::string captureDevice;           // the one it opened ("": the default)
    // An open of the capture's source waits on deviceWork; it opens the
    // microphone chosen by the time it runs.
    bool sourceOpenQueued = false;
    // Blocks the capture handed on, and the watch that finds it giving none.
    std::atomic<std::uint64_t> captureBlocks{0};
    rt::TimerHandle captureWatch;
    // The running capture's source was opened again after giving nothing;
    // samples coming again clear it.
    std::atomic<bool> reopenedForSilence{false};
    GstElement* injectSrc = nullptr;
    GstCaps* injectCaps = nullptr;
    bool playing = false;
    std::unique_ptr<PulsePlayout> pulse;
    // Of the speaker's stream started last, and the next try of one that
    // could not start.
    std::uint64_t playoutGeneration = 0;
    rt::TimerHandle playoutRetry;
    int playoutRetries = 0;
    std::unique_ptr<PacedPlayout> paced;
    bool playoutToCallback = false;
    // While the capture's voice processing runs: what the speaker plays
    // goes to its echo canceller.
    std::mutex echoMutex;
    std::shared_ptr<VoiceProcessing> voice; // under echoMutex, output threads
    GstClockTime echoBaseTime = 0;          // of its capture, under echoMutex

    std::mutex sinksMutex;
    std::map<int, SinkEntry> sinks;
    int nextSink = 1;
    ListenerSet<int> levelListeners;
    ListenerSet<std::string> failureListeners;
    // Failures are told from here, never under `mutex`: a listener may call
    // the module again.
    rt::SerialQueue failureNotices{QStringLiteral("webrtc.audio-failures")};
    // Opens the sound server's streams, one at a time: a stalled server
    // holds an open for up to its 30 s timeout, and the screens and the
    // engine must not wait for it. Each result is taken under `mutex` only
    // while still wanted.
    rt::SerialQueue deviceWork{QStringLiteral("webrtc.audio-devices")};
    std::mutex levelMutex;
    AudioLevel level{AudioDeviceModule::kSampleRate / 10};
    int lastLevel = 0; // under levelMutex

    std::mutex callbackMutex;
    std::shared_ptr<PlayoutCallback> playoutCallback;

    PlayoutMixer mixer;

    std::mutex registryMutex;
    std::map<std::string, std::uint32_t> idsByName;
    std::map<std::uint32_t, Device> known;
    std::uint32_t nextDeviceId = 1;

    ~Impl()
    {
        {
            std::lock_guard lock(mutex);
            stopCaptureLocked();
            stopPlayoutLocked();
        }
        // An open under way finishes and finds nothing wanted.
        deviceWork.shutdown();
        failureNotices.shutdown();
        // The capture's sinks call back into this until it is down.
        gst::teardownQueue().sync([] {});
    }

    // --- capture -------------------------------------------------------

    void deliverCapture(const std::int16_t* samples, std::size_t frames, bool processed, bool levelToo)
    {
        if (levelToo) {
            int l = 0;
            bool report;
            {
                std::lock_guard lock(levelMutex);
                report = level.add(samples, frames, l);
                if (report)
                    lastLevel = l;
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

    // How long after its first sample was taken (the source's stamp: the
    // device's delay and the block) a block of what is sent reaches the
    // engine, with the processing; to the log for the delay budget.
    std::mutex captureDelayMutex;
    DelayTally captureDelay; // under captureDelayMutex

    void noteCaptureDelay(GstElement* sink, GstSample* sample, std::size_t frames)
    {
        const auto since = gst::sinceStamped(sink, sample);
        if (!since)
            return;
        DelayTally::Reading r;
        bool due;
        {
            std::lock_guard lock(captureDelayMutex);
            const auto now = rt::clock().steadyNow();
            captureDelay.add(now, *since);
            due = captureDelay.due(now) && captureDelay.take(now, r);
        }
        if (!due)
            return;
        char line[200];
        std::snprintf(line, sizeof line,
                      "audio capture: blocks of %.1f ms reach the engine %.1f ms after their first sample was "
                      "taken (mean; at most %.1f)",
                      double(frames) * 1000.0 / kSampleRate, r.meanMs, r.mostMs);
        log(LogLevel::Info, line);
    }

    static GstFlowReturn onCaptureSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        ++self->captureBlocks;
        const bool processed = g_strcmp0(GST_OBJECT_NAME(sink), "processed") == 0;
        GstBuffer* buf = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            if (processed == self->hasProcessedBranch)
                self->noteCaptureDelay(GST_ELEMENT(sink), sample, map.size / 2);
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
        reopenedForSilence = false;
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
            const std::string voiceProcessing = VoiceProcessing::description();
            processing = !voiceProcessing.empty();
            // Read 10 ms at a time into 200 ms of room: a streaming thread
            // held up by a busy machine catches up instead of losing
            // samples; a reader in time still sees 10 ms of delay. Stamped
            // by the clock as the samples come: skewed stamps drift up to
            // 40 ms from the playout's before they are set right, and the
            // echo canceller would search the echo's delay again each time.
            desc = "pulsesrc name=src buffer-time=200000 latency-time=10000 slave-method=re-timestamp ! audioconvert ! audioresample ! " +
                   std::string(kRawCaps) + " ! tee name=t t. ! queue ! appsink name=raw sync=false";
            if (processing)
                desc += " t. ! queue ! " + voiceProcessing + " ! appsink name=processed sync=false";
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
        captureDevice.clear();
        GstAppSinkCallbacks cbs{};
        cbs.new_sample = &Impl::onCaptureSample;
        for (const char* name : {"raw", "processed"}) {
            if (GstElement* s = gst_bin_get_by_name(GST_BIN(pipeline), name)) {
                gst_app_sink_set_callbacks(GST_APP_SINK(s), &cbs, this, nullptr);
                gst_object_unref(s);
            }
        }
        hasProcessedBranch = processing;
        if (processing)
            startVoiceProcessingLocked(pipeline);
        injectSrc = gst_bin_get_by_name(GST_BIN(pipeline), "inject");
        const std::uint64_t generation = ++captureGeneration;
        gst::watchBus(pipeline, "audio capture",
                      [this, generation] { captureFailed(generation, sourceGeneration.load()); });
        capture = pipeline;
        if (mode == Mode::Devices) {
            sourceOpenQueued = true;
            deviceWork.async([this, generation] { openCapture(generation); });
            return;
        }
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            log(LogLevel::Error, "audio capture could not start");
            captureFailed(generation, sourceGeneration.load());
        }
    }

    static std::string named(const std::string& dev) { return dev.empty() ? std::string("the default device") : dev; }

    // deviceWork: the capture of `generation`, unless stopped since, opens
    // the microphone chosen by now.
    void openCapture(std::uint64_t generation)
    {
        GstElement* pipeline = nullptr;
        {
            std::lock_guard lock(mutex);
            sourceOpenQueued = false;
            if (!capture || captureGeneration != generation)
                return;
            pipeline = GST_ELEMENT(gst_object_ref(capture));
        }
        const std::string dev = presentCaptureDevice(mic);
        {
            std::lock_guard lock(mutex);
            if (!capture || captureGeneration != generation) {
                gst_object_unref(pipeline);
                return;
            }
            captureDevice = dev;
        }
        if (!dev.empty()) {
            GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
            g_object_set(src, "device", dev.c_str(), nullptr);
            gst_object_unref(src);
        }
        const bool started = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        bool current;
        {
            std::lock_guard lock(mutex);
            current = capture == pipeline && captureGeneration == generation;
            if (current && !started) {
                log(LogLevel::Error, "audio capture could not start: " + named(dev));
                captureFailed(generation, sourceGeneration.load());
            } else if (current) {
                watchCaptureLocked();
            }
        }
        // Stopped while it opened: its release may have run before.
        if (!current)
            gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    static constexpr rt::Millis kDeadCapture{5000};
    static constexpr rt::Millis kDeadReopenedCapture{15000};

    // A device that opened but hands on nothing (a source that blocks, a
    // stalled server) is silent at the far end without any error: after
    // kDeadCapture without a block its source is opened again, and when
    // that one gives nothing for kDeadReopenedCapture either the capture is
    // failed like one that broke. A sound server that a busy machine held up
    // for seconds goes on when it catches up, so the user's microphone is
    // not turned off for it: on a machine loaded from all sides the opened
    // source's first samples came after more than five seconds.
    // Called with `mutex` held, for the capture running now.
    void watchCaptureLocked()
    {
        captureWatch.cancel();
        const std::uint64_t generation = captureGeneration;
        const std::uint64_t source = sourceGeneration.load();
        auto last = std::make_shared<std::pair<std::uint64_t, rt::SteadyTime>>(captureBlocks.load(), rt::monotonicNow());
        captureWatch = rt::every(rt::Millis(1000), nullptr, [this, generation, source, last] {
            const std::uint64_t blocks = captureBlocks.load();
            const rt::SteadyTime now = rt::monotonicNow();
            if (blocks != last->first) {
                *last = {blocks, now};
                reopenedForSilence = false;
                return;
            }
            if (now - last->second < (reopenedForSilence ? kDeadReopenedCapture : kDeadCapture))
                return;
            std::string dev;
            bool reopen = false;
            {
                std::lock_guard lock(mutex);
                if (!capture || captureGeneration != generation || sourceGeneration != source || sourceOpenQueued)
                    return;
                dev = captureDevice;
                captureWatch.cancel();
                reopen = !reopenedForSilence.exchange(true);
                if (reopen)
                    switchCaptureDeviceLocked();
            }
            const std::string name = named(dev);
            if (reopen) {
                log(LogLevel::Warning, "audio capture gives no samples: " + name + " is opened again");
                return;
            }
            log(LogLevel::Error, "audio capture gives no samples: " + name);
            captureFailed(generation, source);
        });
    }

    // Another microphone for the running capture: only its source opens
    // the new device. The voice processing after it goes on as it was: a
    // new echo canceller started while the far end is heard takes the near
    // end for echo and sends comfort noise instead for seconds or for good.
    // Called with `mutex` held; the source opens on deviceWork, one switch
    // waiting at a time.
    void switchCaptureDeviceLocked()
    {
        if (std::exchange(sourceOpenQueued, true))
            return;
        const std::uint64_t generation = captureGeneration;
        deviceWork.async([this, generation] { switchSource(generation); });
    }

    void switchSource(std::uint64_t generation)
    {
        GstElement* pipeline = nullptr;
        GstElement* src = nullptr;
        {
            std::lock_guard lock(mutex);
            sourceOpenQueued = false;
            if (!capture || captureGeneration != generation)
                return;
            src = gst_bin_get_by_name(GST_BIN(capture), "src");
            if (!src) {
                stopCaptureLocked();
                startCaptureLocked();
                return;
            }
            pipeline = GST_ELEMENT(gst_object_ref(capture));
            // The old source goes quiet while it closes.
            captureWatch.cancel();
        }
        const std::string dev = presentCaptureDevice(mic);
        gst_element_set_state(src, GST_STATE_NULL);
        std::uint64_t source = 0;
        {
            std::lock_guard lock(mutex);
            if (capture == pipeline && captureGeneration == generation) {
                source = ++sourceGeneration;
                captureDevice = dev;
            }
        }
        bool started = false;
        if (source) {
            g_object_set(src, "device", dev.empty() ? nullptr : dev.c_str(), nullptr);
            started = gst_element_sync_state_with_parent(src);
        }
        gst_object_unref(src);
        bool stale = false;
        if (source) {
            std::lock_guard lock(mutex);
            stale = capture != pipeline || captureGeneration != generation || sourceGeneration != source;
            if (!stale && !started) {
                log(LogLevel::Error, "audio capture could not start: " + named(dev));
                captureFailed(generation, source);
            } else if (!stale) {
                watchCaptureLocked();
            }
        }
        // Stopped while its source opened: its release may have run before.
        if (stale)
            gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    // The capture of `generation`, its source opened for the choice of
    // `source`, failed to open, broke (a device gone, busy or refused) or
    // gave nothing: nothing would be heard, so it is dropped and its owners
    // told. Any thread; the work runs off `mutex` and the streaming threads.
    void captureFailed(std::uint64_t generation, std::uint64_t source)
    {
        failureNotices.async([this, generation, source] {
            std::string dev;
            {
                std::lock_guard lock(mutex);
                if (!capture || captureGeneration != generation || sourceGeneration != source)
                    return;
                dev = captureDevice;
                stopCaptureLocked();
            }
            // A device taken away ends its capture before the sound server's
            // lists say so: the owners, who look at the lists, are told once
            // they do (or a moment later).
            if (!dev.empty()) {
                for (int waited = 0; waited < kListSettleMs && listed(dev); waited += 50)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            {
                // A choice made meanwhile started another capture: this
                // failure is over.
                std::lock_guard lock(mutex);
                if (capture || captureGeneration != generation)
                    return;
            }
            failureListeners.notify(dev);
        });
    }

    static constexpr int kListSettleMs = 1000;

    // Whether the capture list still holds the device named `dev`, read
    // afresh from the monitor.
    bool listed(const std::string& dev)
    {
        std::lock_guard lock(devicesMutex);
        devicesChanged = true;
        refreshLocked();
        return std::any_of(cachedCapture.begin(), cachedCapture.end(), [&](const Device& d) { return d.name == dev; });
    }

    // The sound server's name of capture device `id` as it lists it now ("":
    // the default device). A device removed since it was chosen is not
    // opened: the default one is.
    std::string presentCaptureDevice(std::uint32_t id) { return presentDevice(id, true); }

    std::string presentDevice(std::uint32_t id, bool capture)
    {
        if (id == 0)
            return {};
        std::lock_guard lock(devicesMutex);
        devicesChanged = true;
        refreshLocked();
        for (const auto& d : capture ? cachedCapture : cachedPlayout) {
            if (d.id == id)
                return d.name;
        }
        if (monitorRunning)
            log(LogLevel::Warning, capture ? "the chosen microphone is no longer listed: the default one is opened"
                                           : "the chosen speaker is no longer listed: the default one is opened");
        return monitorRunning ? std::string() : deviceNameLocked(id);
    }

    void stopCaptureLocked()
    {
        if (!capture)
            return;
        captureWatch.cancel();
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
        stopVoiceProcessingLocked();
        // Nothing is heard any more: a level shown goes back to zero.
        bool heard;
        {
            std::lock_guard lock(levelMutex);
            heard = lastLevel > 0;
            lastLevel = 0;
        }
        if (heard)
            levelListeners.notify(0);
    }

    static GstClock* systemClock()
    {
        static GstClock* clock = gst_system_clock_obtain();
        return clock;
    }

    // The echo canceller lines the speaker's samples up with the
    // microphone's by their times: the capture's are running times of one
    // clock from its start, and so are the stamps of what the speaker
    // plays. Called with `mutex` held, before PLAYING.
    void startVoiceProcessingLocked(GstElement* pipeline)
    {
        auto processing = std::make_shared<VoiceProcessing>();
        if (!processing->attach(pipeline))
            log(LogLevel::Error, "audio capture: no echo canceller");
        const GstClockTime base = gst_clock_get_time(systemClock());
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), systemClock());
        gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
        gst_element_set_base_time(pipeline, base);
        std::lock_guard lock(echoMutex);
        echoBaseTime = base;
        voice = std::move(processing);
    }

    void stopVoiceProcessingLocked()
    {
        std::lock_guard lock(echoMutex);
        voice.reset();
    }

    // Output threads: the mixed samples about to be played.
    // `ahead`: how long before they are heard.
    void hearPlayout(const std::int16_t* samples, std::size_t count, std::chrono::microseconds ahead)
    {
        std::lock_guard lock(echoMutex);
        if (!voice)
            return;
        // Stamped when they are heard, on the clock the capture runs on.
        const GstClockTime heard =
            gst_clock_get_time(systemClock()) - echoBaseTime + GstClockTime(ahead.count()) * GST_USECOND;
        voice->hearPlayout(samples, count, heard);
    }

    // --- playout -------------------------------------------------------

    void pullPlayout(std::int16_t* out, std::size_t count, std::chrono::microseconds ahead)
    {
        mixer.mix(out, count, ahead);
        hearPlayout(out, count, ahead);
    }

    void deliverToCallback(const std::int16_t* samples, std::size_t count)
    {
        std::shared_ptr<PlayoutCallback> cb;
        {
            std::lock_guard lock(callbackMutex);
            cb = playoutCallback;
        }
        if (cb)
            (*cb)(samples, count, kSampleRate, kChannels);
    }

    // Called with `mutex` held. The mixed streams go to the callback when
    // one is set, else to the speaker; in test mode without a callback
    // nothing plays and received samples are dropped.
    void startPlayoutLocked()
    {
        if (playing)
            return;
        playing = true;
        {
            std::lock_guard lock(callbackMutex);
            playoutToCallback = playoutCallback != nullptr;
        }
        if (playoutToCallback)
            paced = std::make_unique<PacedPlayout>(
                [this](std::int16_t* out, std::size_t count) { pullPlayout(out, count, {}); },
                [this](const std::int16_t* samples, std::size_t count) { deliverToCallback(samples, count); });
        else if (mode != Mode::Test)
            startPulseLocked();
        mixer.setTaken(paced != nullptr);
    }

    static constexpr rt::Millis kPlayoutRetry{2000};
    static constexpr int kPlayoutRetryDoublings = 3;

    // The speaker's stream on the sound server; one that ends while streams
    // are played (the server restarted, the stream was killed) is started
    // again at once, and one that cannot start is tried again after
    // kPlayoutRetry, then at twice the wait up to eight times it: received
    // sound would be dropped silently until the meeting or call ended.
    // Called with `mutex` held; the stream opens on deviceWork.
    void startPulseLocked(bool again = false)
    {
        const std::uint64_t generation = ++playoutGeneration;
        playoutRetry.cancel();
        deviceWork.async([this, generation, again] { openPulse(generation, again); });
    }

    bool pulseWantedLocked(std::uint64_t generation) const
    {
        return playing && !playoutToCallback && playoutGeneration == generation && !pulse;
    }

    // deviceWork: the speaker's stream of `generation`, unless the playout
    // was stopped or started anew since.
    void openPulse(std::uint64_t generation, bool again)
    {
        {
            std::lock_guard lock(mutex);
            if (!pulseWantedLocked(generation))
                return;
        }
        auto started = PulsePlayout::start(
            // Started again, a speaker removed meanwhile is not opened: the default one is.
            again ? presentDevice(spk, false) : deviceNameLocked(spk),
            [this](std::int16_t* out, std::size_t count, std::chrono::microseconds ahead) {
                pullPlayout(out, count, ahead);
            },
            [this, generation] { failureNotices.async([this, generation] { restartPulse(generation, true); }); });
        std::lock_guard lock(mutex);
        if (!pulseWantedLocked(generation))
            return;
        if (started) {
            pulse = std::move(started);
            playoutRetries = 0;
            mixer.setTaken(true);
            if (again)
                log(LogLevel::Info, "audio playout started again");
            return;
        }
        if (!again)
            log(LogLevel::Error, "audio playout could not start");
        const rt::Millis wait = kPlayoutRetry * (1 << std::min(playoutRetries++, kPlayoutRetryDoublings));
        playoutRetry = rt::after(wait, nullptr, [this, generation] {
            failureNotices.async([this, generation] { restartPulse(generation, false); });
        });
    }

    // The playout of `generation` was lost, or could not start; nothing to
    // do once it was stopped or started anew since.
    void restartPulse(std::uint64_t generation, bool lost)
    {
        std::unique_ptr<PulsePlayout> ended;
        std::lock_guard lock(mutex);
        if (!playing || playoutToCallback || playoutGeneration != generation || (lost ? !pulse : bool(pulse)))
            return;
        ended = std::move(pulse);
        mixer.setTaken(false);
        startPulseLocked(true);
    }

    void stopPlayoutLocked()
    {
        if (!playing)
            return;
        playing = false;
        playoutRetry.cancel();
        // The next playout (the next call) tries at the shortest wait again.
        playoutRetries = 0;
        pulse.reset();
        paced.reset();
        mixer.setTaken(false);
    }

    bool captureWantedLocked()
    {
        std::lock_guard lock(sinksMutex);
        return !sinks.empty();
    }

    bool playoutWantedLocked() { return mixer.streamCount() > 0; }

    void rebuildLocked()
    {
        const bool cap = capture != nullptr;
        const bool play = playing;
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
    if (changed && impl_->playing) {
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
    // A capture wanted but not running failed: a choice tries again.
    const bool failed = !impl_->capture && impl_->captureWantedLocked();
    if (impl_->mic == id && !failed)
        return;
    impl_->mic = id;
    if (impl_->mode != Mode::Devices)
        return;
    impl_->reopenedForSilence = false;
    if (impl_->capture)
        impl_->switchCaptureDeviceLocked();
    else if (failed)
        impl_->startCaptureLocked();
}

void AudioDeviceModule::setSpeaker(std::uint32_t id)
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->spk == id)
        return;
    impl_->spk = id;
    if (impl_->playing && impl_->mode == Mode::Devices && !impl_->playoutToCallback) {
        impl_->stopPlayoutLocked();
        impl_->startPlayoutLocked();
    }
}

std::uint32_t AudioDeviceModule::microphone() const
{
    return impl_->mic;
}

std::uint32_t AudioDeviceModule::speaker() const
{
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

int AudioDeviceModule::addCaptureFailureListener(std::function<void(const std::string&)> fn)
{
    return impl_->failureListeners.add(std::move(fn));
}

void AudioDeviceModule::removeCaptureFailureListener(int id)
{
    impl_->failureListeners.remove(id);
}

int AudioDeviceModule::openPlayoutStream()
{
    std::lock_guard lock(impl_->mutex);
    const int id = impl_->mixer.open();
    impl_->startPlayoutLocked();
    return id;
}

void AudioDeviceModule::writePlayout(int stream, const std::int16_t* samples, std::size_t frames)
{
    if (!samples || frames == 0)
        return;
    impl_->mixer.write(stream, samples, frames);
}

void AudioDeviceModule::closePlayoutStream(int stream)
{
    std::lock_guard lock(impl_->mutex);
    impl_->mixer.close(stream);
    if (impl_->mixer.streamCount() == 0)
        impl_->stopPlayoutLocked();
}

std::optional<std::chrono::microseconds> AudioDeviceModule::playoutDelay(int stream) const
{
    return impl_->mixer.delay(stream);
}

bool AudioDeviceModule::isCapturing() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->capture != nullptr;
}

int AudioDeviceModule::playoutStreamCount() const
{
    return impl_->mixer.streamCount();
}

} // namespace rtc

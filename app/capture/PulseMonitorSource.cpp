/*
 * Records the default monitor, the system's sound output, through PulseAudio's simple API and
 * hands blocks of float samples to a handler on a background thread. A start makes a Reading that
 * holds the stream, the handler and the flags, shared by the source and its detached thread;
 * whichever lets go last frees the stream. The Reading's mutex is held during a handler call,
 * which is how stop can promise that none follows it. For the same reason the handler must not
 * call start or stop.
 */
#include "capture/PulseMonitorSource.h"

#include "capture/CaptureLog.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <condition_variable>
#include <thread>

struct PulseMonitorSource::Reading {
    pa_simple* stream = nullptr;
    std::mutex mutex; // handler calls and the handler's removal
    std::condition_variable finished;
    BufferHandler handler;
    bool done = false;
    std::atomic<bool> stopRequested{false};
    ~Reading()
    {
        if (stream)
            pa_simple_free(stream);
    }
};

PulseMonitorSource::PulseMonitorSource(QString server) : server_(std::move(server)) {}

PulseMonitorSource::~PulseMonitorSource() { stop(); }

bool PulseMonitorSource::isRunning() const
{
    return running_.load();
}

bool PulseMonitorSource::start(BufferHandler handler, QString* error)
{
    std::lock_guard control(controlMutex_);
    // A reading whose thread has finished is still kept here; done tells it from a live one.
    if (reading_) {
        std::lock_guard lock(reading_->mutex);
        if (!reading_->done) {
            if (error)
                *error = QStringLiteral("already running");
            return false;
        }
    }
    // The last reading ended by itself (the server went away).
    reading_.reset();

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = kSampleRate;
    spec.channels = kChannels;
    // Fragments of one read keep the latency near 10 ms.
    pa_buffer_attr attr{};
    // In PulseAudio an all-ones value leaves the choice to the server; only the fragment size is
    // set here.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = kFramesPerRead * kChannels * sizeof(float);

    const QByteArray server = server_.toUtf8();
    int code = 0;
    pa_simple* stream = pa_simple_new(server.isEmpty() ? nullptr : server.constData(), "ZuvanorTouch",
                                      PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "System audio", &spec, nullptr, &attr,
                                      &code);
    if (!stream) {
        if (error)
            *error = QString::fromUtf8(pa_strerror(code));
        return false;
    }
    auto reading = std::make_shared<Reading>();
    reading->stream = stream;
    reading->handler = std::move(handler);
    reading_ = reading;
    // Set before the thread starts, so a read that fails at once cannot have its false
    // overwritten.
    running_ = true;
    // The thread owns a share of the reading: a stop that does not wait for
    // a silent server leaves it to end and clean up by itself.
    std::thread([this, reading] {
        readLoop(reading);
        std::lock_guard lock(reading->mutex);
        // After a requested stop this object may be gone or running a newer reading, so its flag
        // is touched only when no stop was asked for.
        if (!reading->stopRequested)
            running_ = false;
        reading->done = true;
        reading->finished.notify_all();
    }).detach();
    return true;
}

void PulseMonitorSource::stop()
{
    std::lock_guard control(controlMutex_);
    if (!reading_) {
        running_ = false;
        return;
    }
    auto reading = std::move(reading_);
    std::unique_lock lock(reading->mutex);
    reading->stopRequested = true;
    // Held the lock: no handler call runs now, and none comes after.
    reading->handler = nullptr;
    running_ = false;
    // A read returns within one fragment while the server answers.
    if (!reading->finished.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&] { return reading->done; }))
        CaptureLog::print(QStringLiteral("PulseMonitorSource: the sound server does not answer; not waiting for it"));
}

void PulseMonitorSource::readLoop(const std::shared_ptr<Reading>& reading)
{
    const qsizetype readBytes = qsizetype(kFramesPerRead) * kChannels * sizeof(float);
    while (!reading->stopRequested) {
        PcmBuffer buffer;
        buffer.format = PcmBuffer::SampleFormat::Float32;
        buffer.interleaved = true;
        buffer.channels = kChannels;
        buffer.sampleRate = kSampleRate;
        buffer.frameLength = kFramesPerRead;
        buffer.bytes = QByteArray(readBytes, Qt::Uninitialized);
        int code = 0;
        // Returns only once the whole block is filled or the read fails, so a stop request goes
        // unnoticed until then.
        if (pa_simple_read(reading->stream, buffer.bytes.data(), size_t(readBytes), &code) < 0) {
            if (!reading->stopRequested)
                CaptureLog::print(QStringLiteral("PulseMonitorSource read failed: ") +
                                      QString::fromUtf8(pa_strerror(code)));
            break;
        }
        std::lock_guard lock(reading->mutex);
        // A stop may have come in during the read; that block is dropped.
        if (reading->stopRequested)
            break;
        if (reading->handler)
            reading->handler(buffer);
    }
}

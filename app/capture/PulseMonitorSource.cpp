#include "capture/PulseMonitorSource.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>

namespace {

void writePulseMonitorLine(const QString& line)
{
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace

struct PulseMonitorSource::Connection {
    pa_simple* stream = nullptr;
    ~Connection()
    {
        if (stream)
            pa_simple_free(stream);
    }
};

PulseMonitorSource::PulseMonitorSource(QString server) : server_(std::move(server)) {}

PulseMonitorSource::~PulseMonitorSource() { stop(); }

bool PulseMonitorSource::start(BufferHandler handler, QString* error)
{
    std::lock_guard control(controlMutex_);
    if (reader_.joinable()) {
        if (running_) {
            if (error)
                *error = QStringLiteral("already running");
            return false;
        }
        // The last reading ended by itself (the server went away).
        reader_.join();
        connection_.reset();
    }

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = kSampleRate;
    spec.channels = kChannels;
    // Fragments of one read keep the latency near 10 ms.
    pa_buffer_attr attr{};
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
    connection_ = std::make_unique<Connection>();
    connection_->stream = stream;
    handler_ = std::move(handler);
    stopRequested_ = false;
    running_ = true;
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void PulseMonitorSource::stop()
{
    std::lock_guard control(controlMutex_);
    stopRequested_ = true;
    // A read returns within one fragment, so the join is short.
    if (reader_.joinable())
        reader_.join();
    connection_.reset();
    handler_ = nullptr;
    running_ = false;
}

void PulseMonitorSource::readLoop()
{
    const qsizetype readBytes = qsizetype(kFramesPerRead) * kChannels * sizeof(float);
    while (!stopRequested_) {
        PcmBuffer buffer;
        buffer.format = PcmBuffer::SampleFormat::Float32;
        buffer.interleaved = true;
        buffer.channels = kChannels;
        buffer.sampleRate = kSampleRate;
        buffer.frameLength = kFramesPerRead;
        buffer.bytes = QByteArray(readBytes, Qt::Uninitialized);
        int code = 0;
        if (pa_simple_read(connection_->stream, buffer.bytes.data(), size_t(readBytes), &code) < 0) {
            writePulseMonitorLine(QStringLiteral("PulseMonitorSource read failed: ") + QString::fromUtf8(pa_strerror(code)));
            break;
        }
        if (stopRequested_)
            break;
        if (handler_)
            handler_(buffer);
    }
    running_ = false;
}

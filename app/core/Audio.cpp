#include "core/Audio.h"

#include "core/Log.h"
#include "runtime/Clock.h"

#include <QAbstractEventDispatcher>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

QAudioFormat qtFormat(const AudioQueueBackend::Format& format)
{
    QAudioFormat f;
    f.setSampleRate(int(std::lround(format.sampleRate)));
    f.setChannelCount(int(format.channelsPerFrame));
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

class QtAudioQueueBackend final : public AudioQueueBackend {
public:
    ~QtAudioQueueBackend() override
    {
        stopOutput();
        stopInput();
    }

    double defaultInputSampleRate() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        return device.isNull() ? 0 : device.preferredFormat().sampleRate();
    }

    QString startOutput(const Format& format, qint64 bufferBytes) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return QStringLiteral("no output device");
        const QAudioFormat f = qtFormat(format);
        if (!device.isFormatSupported(f))
            return QStringLiteral("format not supported by ") + device.description();
        sink_ = std::make_unique<QAudioSink>(device, f);
        sink_->setBufferSize(bufferBytes);
        out_ = sink_->start();
        if (!out_ || sink_->error() != QAudio::NoError) {
            const QString reason = QStringLiteral("error %1").arg(int(sink_->error()));
            stopOutput();
            return reason;
        }
        return {};
    }

    QString startInput(const Format& format, qint64 bufferBytes, std::function<void()> onReady) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return QStringLiteral("no input device");
        const QAudioFormat f = qtFormat(format);
        if (!device.isFormatSupported(f))
            return QStringLiteral("format not supported by ") + device.description();
        source_ = std::make_unique<QAudioSource>(device, f);
        source_->setBufferSize(bufferBytes);
        in_ = source_->start();
        if (!in_ || source_->error() != QAudio::NoError) {
            const QString reason = QStringLiteral("error %1").arg(int(source_->error()));
            stopInput();
            return reason;
        }
        QObject::connect(in_, &QIODevice::readyRead, source_.get(), std::move(onReady));
        return {};
    }

    qint64 read(char* into, qint64 maxBytes) override
    {
        return in_ ? std::max<qint64>(0, in_->read(into, maxBytes)) : 0;
    }

    qint64 play(const char* data, qint64 size) override
    {
        return out_ ? std::max<qint64>(0, out_->write(data, size)) : 0;
    }

    void stopOutput() override
    {
        if (sink_)
            sink_->stop();
        sink_.reset();
        out_ = nullptr;
    }

    void stopInput() override
    {
        if (source_)
            source_->stop();
        source_.reset();
        in_ = nullptr;
    }

private:
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* out_ = nullptr;
    QIODevice* in_ = nullptr;
};

} // namespace

std::unique_ptr<AudioQueueBackend> Audio::systemBackend() { return std::make_unique<QtAudioQueueBackend>(); }

Audio::Audio(std::unique_ptr<AudioQueueBackend> backend) : backend_(std::move(backend)) {}

Audio::~Audio() { stopRecord(); }

Audio::Format Audio::streamFormat(double sampleRate)
{
    Format f;
    f.sampleRate = sampleRate;
    f.formatFlags = formatFlags;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 16;
    f.framesPerPacket = 1;
    f.bytesPerFrame = f.channelsPerFrame * f.bitsPerChannel / 8;
    f.bytesPerPacket = f.bytesPerFrame;
    return f;
}

qint64 Audio::bufferByteSize(const Format& format, quint32 maxPacketSize, double seconds)
{
    const auto frames = qint64(std::ceil(format.sampleRate * seconds));
    if (format.bytesPerFrame > 0)
        return frames * format.bytesPerFrame;
    const qint64 packetSize = format.bytesPerPacket > 0 ? format.bytesPerPacket : maxPacketSize;
    const qint64 packets =
        std::max<qint64>(1, format.framesPerPacket > 0 ? frames / format.framesPerPacket : frames);
    return packets * packetSize;
}

Audio::ReadSize Audio::readSize(const Format& format, quint32 maxPacketSize, double seconds)
{
    constexpr qint64 maxBufferSize = 0x10000;
    constexpr qint64 minBufferSize = 0x4000;
    if (maxPacketSize == 0)
        return {};
    qint64 size = 0;
    if (format.framesPerPacket > 0)
        size = qint64(format.sampleRate / format.framesPerPacket * seconds * maxPacketSize);
    else
        size = std::max<qint64>(maxBufferSize, maxPacketSize);
    if (size > maxBufferSize && size > qint64(maxPacketSize))
        size = maxBufferSize;
    else if (size < minBufferSize)
        size = minBufferSize;
    return {size, quint32(size / maxPacketSize)};
}

std::optional<QString> Audio::fail(const QString& step, const QString& reason)
{
    const QString text = step + QStringLiteral(" (") + reason + QLatin1Char(')');
    logError(QStringLiteral("Error: ") + text);
    return text;
}

std::optional<QString> Audio::startRecord()
{
    if (recorder_.running)
        return fail(QStringLiteral("AudioQueueStart failed"), QStringLiteral("already recording"));

    const double rate = backend_->defaultInputSampleRate();
    if (!(rate > 0))
        return fail(QStringLiteral("AudioQueueNewInput failed"), QStringLiteral("no input device"));
    format_ = streamFormat(rate);

    const qint64 bufferBytes = bufferByteSize(format_, format_.bytesPerPacket, bufferSeconds);
    for (QByteArray& buffer : buffers_)
        buffer.resize(bufferBytes); // keeps the allocation of an earlier recording
    nextBuffer_ = 0;

    player_ = {};
    player_.numPacketsToRead = readSize(format_, format_.bytesPerPacket, readSeconds).packets;
    if (format_.bytesPerPacket == 0 || format_.framesPerPacket == 0) {
        logInfo(QStringLiteral("Not supporting VBR"));
        player_.packetDescs.resize(player_.numPacketsToRead);
    }
    recorder_.recordPacket = 0;
    recorder_.running = true;
    player_.isDone = false;

    if (QString reason = backend_->startOutput(format_, bufferBytes * bufferCount); !reason.isEmpty()) {
        recorder_.running = false;
        player_.isDone = true;
        return fail(QStringLiteral("AudioOutputNewQueue failed"), reason);
    }
    if (QString reason = backend_->startInput(format_, bufferBytes, [this] { inputReady(); }); !reason.isEmpty()) {
        recorder_.running = false;
        player_.isDone = true;
        backend_->stopOutput();
        return fail(QStringLiteral("AudioQueueNewInput failed"), reason);
    }
    runEventsOnce();
    return std::nullopt;
}

void Audio::stopRecord()
{
    if (!recorder_.running.exchange(false))
        return;
    player_.isDone = true;
    backend_->stopOutput();
    backend_->stopInput();
}

void Audio::inputReady()
{
    // Every read fills the next of the buffers and plays it back; the
    // buffers go round again while recording runs.
    while (recorder_.running) {
        QByteArray& buffer = buffers_[nextBuffer_];
        const qint64 size = backend_->read(buffer.data(), buffer.size());
        const qint64 packets = format_.bytesPerPacket > 0 ? size / format_.bytesPerPacket : 0;
        if (packets <= 0)
            return;
        backend_->play(buffer.constData(), size);
        recorder_.recordPacket += packets;
        nextBuffer_ = (nextBuffer_ + 1) % bufferCount;
    }
}

void Audio::runEventsOnce()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher)
        return;
    // The limit wakes the loop up when nothing else happens.
    const QPointer<QAbstractEventDispatcher> target(dispatcher);
    const rt::TimerHandle limit = rt::after(rt::Millis(runLoopLimitMs), nullptr, [target] {
        if (target)
            target->wakeUp();
    });
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    limit.cancel();
}

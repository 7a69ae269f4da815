/*
 * Plays a sound file with a level meter, and passes microphone input on to the speakers. The
 * player works in two stages: play() starts a decoder whose buffers collectBuffer() gathers, then
 * decodingFinished() hands the complete sound to an audio sink. stop() tears that chain down and
 * also runs at the start of play(), on failure and at the end of playback. The monitor keeps its
 * audio objects in a Worker on a separate thread, and the engine's methods forward to it with
 * blocking queued calls.
 */
#include "settings/QtVoiceAudio.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// How far back averagePower() looks, in seconds of sound.
constexpr double kMeterSeconds = 0.15;

} // namespace

QtMeteredPlayer::QtMeteredPlayer(QObject* parent) : MeteredPlayer(parent) {}

QtMeteredPlayer::~QtMeteredPlayer() { stop(); }

// A nullopt result means that decoding has started, not that sound is audible yet. Later failures
// arrive through decodeError().
std::optional<QString> QtMeteredPlayer::play(const QString& path, double volume)
{
    stop();
    file_ = std::make_unique<QFile>(path);
    if (!file_->open(QIODevice::ReadOnly)) {
        const QString error = file_->errorString();
        file_.reset();
        return error;
    }
    volume_ = volume;
    decoder_ = std::make_unique<QAudioDecoder>();
    if (!decoder_->isSupported()) {
        stop();
        return QStringLiteral("No audio decoder is available");
    }
    connect(decoder_.get(), &QAudioDecoder::bufferReady, this, &QtMeteredPlayer::collectBuffer);
    connect(decoder_.get(), &QAudioDecoder::finished, this, &QtMeteredPlayer::decodingFinished);
    // The error text is fetched before fail() runs, because the stop() inside it destroys the
    // decoder.
    connect(decoder_.get(), qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
            [this](QAudioDecoder::Error) { fail(decoder_ ? decoder_->errorString() : QString()); });
    decoder_->setSourceDevice(file_.get());
    decoder_->start();
    return std::nullopt;
}

void QtMeteredPlayer::collectBuffer()
{
    if (!decoder_)
        return;
    const QAudioBuffer buffer = decoder_->read();
    if (!buffer.isValid())
        return;
    const QAudioFormat format = buffer.format();
    if (!format_.isValid())
        format_ = format;
    // data_ is one run of raw bytes that the sink plays with a single format, taken from the first
    // valid buffer. Bytes in another format would be misread.
    if (format != format_) {
        fail(QStringLiteral("The sound changes its format while playing"));
        return;
    }
    data_.append(buffer.constData<char>(), buffer.byteCount());
    const int frameBytes = format.bytesPerFrame();
    const auto* bytes = buffer.constData<char>();
    // The pointer advances by whole frames and so lands on the first channel. With 16-bit stereo a
    // frame is 4 bytes, and frame 3 is read at byte 12.
    for (qsizetype i = 0; i < buffer.frameCount(); ++i)
        meterSamples_.push_back(format.normalizedSampleValue(bytes + i * frameBytes));
}

void QtMeteredPlayer::decodingFinished()
{
    if (!decoder_ || !format_.isValid() || data_.isEmpty()) {
        fail(QStringLiteral("The sound holds no audio"));
        return;
    }
    // pcm_ reads data_ in place, so data_ must stay unchanged until stop() has released the
    // buffer.
    pcm_ = std::make_unique<QBuffer>(&data_);
    pcm_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format_);
    sink_->setVolume(volume_);
    connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (!sink_)
            return;
        // Idle means the sink has used up pcm_. stop() comes before the signal, so a handler of
        // finished() meets an empty player and can call play() again.
        if (state == QAudio::IdleState || (state == QAudio::StoppedState && sink_->error() != QAudio::NoError)) {
            stop();
            emit finished();
        }
    });
    sink_->start(pcm_.get());
}

void QtMeteredPlayer::fail(const QString& description)
{
    stop();
    emit decodeError(description);
}

// Gives the mean square of the latest window in decibels relative to full scale. At 48000 Hz the
// window is 7200 frames; after one second of playing it covers frames 40800 to 47999, and a
// constant level of 0.5 gives 10 * log10(0.25), about -6 dB. Silence, or nothing played yet, gives
// minus infinity.
double QtMeteredPlayer::averagePower()
{
    if (!sink_ || !format_.isValid() || meterSamples_.empty())
        return -INFINITY;
    // Turns the sink's microseconds into a frame index: 500000 at 48000 Hz is frame 24000. The cap
    // keeps the loop below inside meterSamples_.
    const qint64 played = std::min<qint64>(qint64(double(sink_->processedUSecs()) * format_.sampleRate() / 1e6),
                                           qint64(meterSamples_.size()));
    const qint64 span = std::max<qint64>(1, qint64(kMeterSeconds * format_.sampleRate()));
    const qint64 from = std::max<qint64>(0, played - span);
    if (played <= from)
        return -INFINITY;
    double sum = 0;
    for (qint64 i = from; i < played; ++i)
        sum += double(meterSamples_[std::size_t(i)]) * meterSamples_[std::size_t(i)];
    return 10.0 * std::log10(sum / double(played - from));
}

// Users go before what they read from: the sink before pcm_, pcm_ before data_, the decoder before
// file_. Repeated calls do nothing more, since the members are then empty.
void QtMeteredPlayer::stop()
{
    if (sink_) {
        // Disconnected first, so that the state change caused by stopping does not come back as
        // the end of playback.
        sink_->disconnect(this);
        sink_->stop();
    }
    sink_.reset();
    pcm_.reset();
    if (decoder_) {
        decoder_->disconnect(this);
        decoder_->stop();
    }
    decoder_.reset();
    file_.reset();
    data_.clear();
    meterSamples_.clear();
    format_ = QAudioFormat();
}

// Owns the source and the sink on the engine's thread.
class QtMonitorEngine::Worker : public QObject {
public:
    void prepare(double volume, int blockFrames, Tap tap)
    {
        volume_ = volume;
        // At least one frame, because read() would never advance with a block size of zero.
        blockFrames_ = std::max(1, blockFrames);
        tap_ = std::move(tap);
        // A partial block gathered for the old size could exceed the new one and make the count in
        // read() negative.
        block_.clear();
        if (sink_)
            sink_->setVolume(volume_);
    }

    std::optional<QString> start()
    {
        if (source_)
            return std::nullopt;
        const QAudioDevice input = QMediaDevices::defaultAudioInput();
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (input.isNull())
            return QStringLiteral("No microphone is available");
        QAudioFormat format;
        format.setSampleRate(input.preferredFormat().sampleRate() > 0 ? input.preferredFormat().sampleRate() : 48000);
        // One or two channels are used: a device that prefers 8 gets 2, and one that reports 0
        // gets 1.
        format.setChannelCount(std::clamp(input.preferredFormat().channelCount(), 1, 2));
        // read() interprets the incoming bytes as floats, so the format must stay Float.
        format.setSampleFormat(QAudioFormat::Float);
        channels_ = format.channelCount();
        source_ = std::make_unique<QAudioSource>(input, format);
        sink_ = std::make_unique<QAudioSink>(output, format);
        sink_->setVolume(volume_);
        // Without an output device the monitor still runs: the tap gets its blocks and nothing is
        // played.
        out_ = output.isNull() ? nullptr : sink_->start();
        in_ = source_->start();
        if (!in_ || source_->error() != QAudio::NoError) {
            stop();
            return QStringLiteral("The microphone could not be opened");
        }
        QObject::connect(in_, &QIODevice::readyRead, this, [this] { read(); });
        return std::nullopt;
    }

    void stop()
    {
        if (source_)
            source_->stop();
        if (sink_)
            sink_->stop();
        // in_ and out_ belong to these two objects, so they are cleared along with them.
        source_.reset();
        sink_.reset();
        in_ = nullptr;
        out_ = nullptr;
        block_.clear();
    }

    void reset() { block_.clear(); }

private:
    // Plays the new bytes at once, then cuts them into blocks of exactly blockFrames_ frames for
    // the tap. With 1024 stereo frames a block is 2048 samples: if 2000 are held and 500 arrive,
    // 48 complete the block and 452 wait for the next call.
    void read()
    {
        if (!in_)
            return;
        const QByteArray data = in_->readAll();
        if (out_)
            out_->write(data);
        const auto* samples = reinterpret_cast<const float*>(data.constData());
        const qsizetype count = data.size() / qsizetype(sizeof(float));
        const qsizetype blockSamples = qsizetype(blockFrames_) * channels_;
        for (qsizetype at = 0; at < count;) {
            const qsizetype take = std::min(count - at, blockSamples - qsizetype(block_.size()));
            block_.insert(block_.end(), samples + at, samples + at + take);
            at += take;
            if (qsizetype(block_.size()) == blockSamples) {
                // Runs on the monitor thread. The block is cleared right after the call, so the
                // tap must copy what it wants to keep.
                if (tap_)
                    tap_(block_.data(), blockFrames_, channels_);
                block_.clear();
            }
        }
    }

    double volume_ = 1.0;
    int blockFrames_ = 1024;
    int channels_ = 1;
    Tap tap_;
    std::vector<float> block_;
    std::unique_ptr<QAudioSource> source_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* in_ = nullptr;
    QIODevice* out_ = nullptr;
};

QtMonitorEngine::QtMonitorEngine() : thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(QStringLiteral("voice-monitor"));
    // Created without a parent, since Qt does not move an object that has one to another thread.
    // It is deleted through the thread's finished signal.
    worker_ = new Worker;
    worker_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

QtMonitorEngine::~QtMonitorEngine()
{
    // The worker must release its audio objects while the thread's event loop still runs; after
    // quit() a blocking call would find nobody to serve it.
    stop();
    thread_->quit();
    thread_->wait();
}

// Blocks until the worker has taken the values. Like the engine's other blocking calls it must not
// be made from the tap, which runs on the worker's thread and would wait for itself.
void QtMonitorEngine::prepare(double volume, int blockFrames, Tap tap)
{
    QMetaObject::invokeMethod(
        worker_, [this, volume, blockFrames, tap = std::move(tap)]() mutable { worker_->prepare(volume, blockFrames, std::move(tap)); },
        Qt::BlockingQueuedConnection);
}

std::optional<QString> QtMonitorEngine::start()
{
    std::optional<QString> error;
    // Capturing the local by reference works because the call does not return before the lambda
    // has run.
    QMetaObject::invokeMethod(worker_, [this, &error] { error = worker_->start(); }, Qt::BlockingQueuedConnection);
    running_ = !error;
    return error;
}

void QtMonitorEngine::stop()
{
    QMetaObject::invokeMethod(worker_, [this] { worker_->stop(); }, Qt::BlockingQueuedConnection);
    running_ = false;
}

void QtMonitorEngine::reset()
{
    QMetaObject::invokeMethod(worker_, [this] { worker_->reset(); }, Qt::BlockingQueuedConnection);
}

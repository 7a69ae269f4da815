/*
 * Audio moves through three stages: process() converts on the calling thread, the serial queue
 * appends the bytes and cuts packets, and the main thread delivers them. The continuous buffer and
 * its current format are shared between threads and guarded by bufferLock_, while the consumer is
 * read and replaced without a lock and so belongs to the main thread. Ownership is split in two:
 * callers hold an outer handle, and queued work refers to an inner shared pointer, so the object
 * may briefly outlive its owner without delivering anything.
 */
#include "capture/AudioPipeline.h"

#include "capture/CaptureLog.h"

#include "runtime/MainThread.h"
#include "runtime/SerialQueue.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Largest converted buffer we allocate in one piece.
constexpr qint64 kAudioPipelineMaxOutputBytes = std::numeric_limits<int32_t>::max();

// Maps -1.0 to -32767 and 1.0 to 32767, so -32768 is not produced. Values outside that range are
// clipped rather than wrapped, and halves round away from zero: 0.5 gives 16383.5 and so 16384.
int16_t audioPipelineFloatToInt16(float value)
{
    // clamp() lets NaN through and lround() has no defined result for it, so it becomes silence
    // here.
    if (std::isnan(value))
        return 0;
    const double clamped = std::clamp(double(value), -1.0, 1.0);
    return int16_t(std::lround(clamped * 32767.0));
}

} // namespace

std::shared_ptr<AudioPipeline> AudioPipeline::create(Consumer onAudioData)
{
    // Queued work holds the pipeline itself; the owner holds a handle whose
    // release stops every later delivery, even one already posted.
    std::shared_ptr<AudioPipeline> pipeline(new AudioPipeline(std::move(onAudioData)));
    AudioPipeline* raw = pipeline.get();
    // The handle has its own reference count, and its deleter owns the inner pointer instead of
    // deleting the object. weak_from_this() follows the inner pointer, which was made first. The
    // flag is set before the inner reference is dropped, so a task that still holds the pipeline
    // sees it as released.
    return std::shared_ptr<AudioPipeline>(raw, [pipeline](AudioPipeline* p) mutable {
        p->released_ = true;
        pipeline.reset();
    });
}

AudioPipeline::AudioPipeline(Consumer onAudioData)
    : processingQueue_(std::make_unique<rt::SerialQueue>(QStringLiteral("com.audio.processing")))
{
    onAudioData_ = std::move(onAudioData);
}

AudioPipeline::~AudioPipeline()
{
    if (processingQueue_ && processingQueue_->isCurrent()) {
        // Released by its own queued work: the worker can't join itself, so
        // the queue is stopped from the main thread. Without an event loop
        // nothing can join it and it is left to the end of the process.
        rt::SerialQueue* queue = processingQueue_.release();
        if (QCoreApplication::instance())
            rt::postToMain([queue] { delete queue; });
        return;
    }
    // Work still queued finds the pipeline gone and drops its bytes.
    processingQueue_.reset();
}

void AudioPipeline::setOnAudioData(Consumer consumer) { onAudioData_ = std::move(consumer); }

std::optional<AudioPipeline::Converted> AudioPipeline::convertToInt16(const PcmBuffer& buffer)
{
    const int32_t channels = buffer.channels;
    const double rate = buffer.sampleRate;
    // The negated comparison also refuses a NaN rate, which rate <= 0 would let through.
    if (channels <= 0 || buffer.frameLength == 0 || !(rate > 0))
        return std::nullopt;
    // A rate the 32-bit label can't hold has no target format.
    if (rate >= double(std::numeric_limits<int32_t>::max()) + 0.5) {
        CaptureLog::print(QStringLiteral("AudioPipeline 创建 Int16 目标格式失败"));
        return std::nullopt;
    }
    const int32_t label = int32_t(std::lround(rate));
    // A positive rate below 0.5 rounds to 0 and can't label the output.
    if (label <= 0)
        return std::nullopt;

    const qint64 frames = buffer.frameLength;
    const qint64 outputBytes = frames * channels * 2;
    if (buffer.format == PcmBuffer::SampleFormat::Int16 && buffer.interleaved) {
        // Already the target format: the bytes pass through unchanged.
        if (buffer.bytes.size() < outputBytes)
            return std::nullopt;
        // Bytes beyond the declared frame count are cut off, so the result holds whole frames
        // only.
        return Converted{buffer.bytes.left(outputBytes), channels, label};
    }

    // Interleaved Int16 has already returned, so planar Int16 and both layouts of Float32 go on
    // from here.
    if (buffer.format != PcmBuffer::SampleFormat::Float32 && buffer.format != PcmBuffer::SampleFormat::Int16) {
        // This target serves only to describe the wanted format in the message.
        PcmBuffer target;
        target.format = PcmBuffer::SampleFormat::Int16;
        target.channels = channels;
        target.sampleRate = rate;
        CaptureLog::print(QStringLiteral("AudioPipeline 创建格式转换器失败: ") + buffer.formatDescription()
                               + QStringLiteral(" -> ") + target.formatDescription());
        return std::nullopt;
    }
    if (outputBytes > kAudioPipelineMaxOutputBytes) {
        CaptureLog::print(QStringLiteral("AudioPipeline 创建输出缓冲区失败"));
        return std::nullopt;
    }
    // The loop below reads without bounds checks, so the input must hold every declared sample.
    if (buffer.bytes.size() < buffer.requiredBytes()) {
        CaptureLog::print(QStringLiteral("AudioPipeline 音频格式转换失败: %1 holds %2 bytes, needs %3")
                                   .arg(buffer.formatDescription())
                                   .arg(buffer.bytes.size())
                                   .arg(buffer.requiredBytes()));
        return std::nullopt;
    }

    // The buffer may start uninitialized because the loop writes each sample exactly once.
    QByteArray out(outputBytes, Qt::Uninitialized);
    auto* dst = reinterpret_cast<int16_t*>(out.data());
    const char* src = buffer.bytes.constData();
    const bool isFloat = buffer.format == PcmBuffer::SampleFormat::Float32;
    const qint64 sampleSize = PcmBuffer::bytesPerSample(buffer.format);
    for (qint64 f = 0; f < frames; ++f) {
        for (qint64 c = 0; c < channels; ++c) {
            // Planar input stores one whole channel after another. With 480 frames in 2 channels,
            // frame 3 of channel 1 is read from index 483, or from index 7 if interleaved, and is
            // written to index 7 in both cases.
            const qint64 index = buffer.interleaved ? f * channels + c : c * frames + f;
            const char* at = src + index * sampleSize;
            int16_t sample;
            if (isFloat) {
                float value;
                // Copying through memcpy() avoids relying on the alignment of the source bytes.
                std::memcpy(&value, at, sizeof value);
                sample = audioPipelineFloatToInt16(value);
            } else {
                std::memcpy(&sample, at, sizeof sample);
            }
            dst[f * channels + c] = sample;
        }
    }
    return Converted{std::move(out), channels, label};
}

void AudioPipeline::process(const PcmBuffer& buffer)
{
    std::optional<Converted> converted = convertToInt16(buffer);
    if (!converted)
        return;
    // Pending work doesn't keep the pipeline alive. While a task runs, though, its locked pointer
    // may become the last reference, and then the destructor runs on this very queue, the case it
    // handles apart.
    processingQueue_->async([weak = weak_from_this(), converted = std::move(*converted)] {
        if (auto self = weak.lock())
            self->appendAndSplit(converted.bytes, converted.channels, converted.sampleRate);
    });
}

void AudioPipeline::flush(std::function<void()> completion)
{
    // The queue is serial, so the bytes of process() calls queued earlier are in the buffer before
    // the drain starts.
    processingQueue_->async([weak = weak_from_this(), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        self->drain();
        if (completion)
            completion();
    });
}

void AudioPipeline::resetBuffer()
{
    {
        // Only bytes already appended are dropped. Conversions still waiting in the queue are
        // appended afterwards, and packets already posted to the main thread are still delivered.
        std::lock_guard lock(bufferLock_);
        audioBuffer_ = QByteArray();
    }
    CaptureLog::print(QStringLiteral("🔄 重置连续缓冲区"));
}

void AudioPipeline::appendAndSplit(const QByteArray& bytes, int32_t channels, int32_t sampleRate)
{
    if (bytes.isEmpty())
        return;
    const qint64 bytesPerFrame = qint64(channels) * 2;
    // At 48000 Hz a packet has 480 frames, which in stereo is 480 * 4 = 1920 bytes.
    const int32_t frames = sampleRate / packetDurationDivisor;
    const qint64 packetBytes = qint64(frames) * bytesPerFrame;
    // The rate must divide evenly, or a packet would not last exactly 10 ms: 44100 gives 441
    // frames, while 11025 leaves a remainder of 25 and is refused.
    if (channels <= 0 || sampleRate % packetDurationDivisor != 0 || frames <= 0 || packetBytes <= 0) {
        CaptureLog::print(
            QStringLiteral("AudioPipeline 不支持的音频参数 channels:%1 sampleRate:%2").arg(channels).arg(sampleRate));
        return;
    }

    std::vector<Packet> packets;
    {
        std::lock_guard lock(bufferLock_);
        // Checked under the same lock as the append, so the buffer never mixes two formats.
        if (channels != currentChannels_ || sampleRate != currentSampleRate_) {
            // The partial packet of the old format can't be completed.
            audioBuffer_ = QByteArray();
            currentChannels_ = channels;
            currentSampleRate_ = sampleRate;
        }
        audioBuffer_.append(bytes);
        packets = cutPacketsLocked(packetBytes, frames, channels, sampleRate);
    }
    // Posted after the lock is released: without an event loop a delivery runs
    // at once, and a consumer may call back into the pipeline.
    for (Packet& packet : packets) {
        // The weak pointer means that these packets are dropped if the pipeline is gone before the
        // main thread gets to them, unlike the ones drain() posts.
        rt::postToMain([weak = weak_from_this(), packet = std::move(packet)] {
            if (auto self = weak.lock())
                self->deliver(packet);
        });
    }
}

void AudioPipeline::drain()
{
    std::vector<Packet> packets;
    {
        std::lock_guard lock(bufferLock_);
        const int32_t channels = currentChannels_;
        const int32_t sampleRate = currentSampleRate_;
        const int32_t frames = sampleRate / packetDurationDivisor;
        const qint64 packetBytes = qint64(frames) * channels * 2;
        // An odd or zero format could give a packet size of 0, with which cutting would never end.
        if (packetBytes > 0 && !audioBuffer_.isEmpty()) {
            packets = cutPacketsLocked(packetBytes, frames, channels, sampleRate);
            if (!audioBuffer_.isEmpty()) {
                CaptureLog::print(
                    QStringLiteral("AudioPipeline 丢弃尾部不足 10ms 的音频数据: %1 bytes").arg(audioBuffer_.size()));
                audioBuffer_ = QByteArray();
            }
        }
    }
    // Drained packets keep the pipeline alive until they are delivered, and
    // keep the format they were cut with.
    for (Packet& packet : packets) {
        rt::postToMain([self = shared_from_this(), packet = std::move(packet)] { self->deliver(packet); });
    }
}

std::vector<AudioPipeline::Packet> AudioPipeline::cutPacketsLocked(qint64 packetBytes, int32_t frames, int32_t channels,
                                                                   int32_t sampleRate)
{
    std::vector<Packet> packets;
    qint64 offset = 0;
    // With packets of 1920 bytes, 5000 buffered bytes give two packets and leave 1160 for the next
    // append.
    while (audioBuffer_.size() - offset >= packetBytes) {
        packets.push_back(Packet{audioBuffer_.mid(offset, packetBytes), frames, channels, sampleRate});
        offset += packetBytes;
    }
    // The consumed front is removed once, after the loop, so the remainder isn't shifted for each
    // packet.
    if (offset > 0)
        audioBuffer_.remove(0, offset);
    return packets;
}

void AudioPipeline::deliver(const Packet& packet)
{
    // Drained packets hold the pipeline strongly, so a successful lock or a live object doesn't
    // prove that the owner is still there; this flag does.
    if (released_)
        return;
    // A copy, so that the consumer may replace itself.
    const Consumer consumer = onAudioData_;
    if (consumer)
        consumer(packet.bytes, packet.frames, packet.channels, packet.sampleRate);
}

void AudioPipeline::waitForQueuedWork()
{
    // The empty task runs behind everything queued before it. Packets that this work posted to the
    // main thread may still be undelivered on return.
    processingQueue_->sync([] {});
}

int AudioPipeline::bufferedByteCount() const
{
    std::lock_guard lock(bufferLock_);
    return int(audioBuffer_.size());
}

int32_t AudioPipeline::currentChannels() const
{
    std::lock_guard lock(bufferLock_);
    return currentChannels_;
}

int32_t AudioPipeline::currentSampleRate() const
{
    std::lock_guard lock(bufferLock_);
    return currentSampleRate_;
}

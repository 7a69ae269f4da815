/*
 * Connects a capture stream made by the factory to a sequence the caller reads. The stream hands
 * samples to a stream output, whose two handlers wrap frames and PCM buffers as items and yield
 * them into the sequence's continuation. Starting and stopping both take the old stream, output
 * and continuation out under the mutex and do the slow stopping outside it. Screen and audio
 * samples have separate serial queues, which outlive the individual streams and are reused by each
 * start.
 */
#include "capture/CaptureEngine.h"

#include "capture/CaptureEngineStreamOutput.h"
#include "capture/CaptureLog.h"
#include "capture/X11CaptureStream.h"

#include "runtime/SerialQueue.h"

CaptureEngine::CaptureEngine(CaptureStreamFactory factory)
    : factory_(factory ? std::move(factory) : X11CaptureStream::factory(QString())),
      videoSampleBufferQueue_(std::make_unique<rt::SerialQueue>(QStringLiteral("com.zuvanor.capture.VideoSampleBufferQueue"))),
      audioSampleBufferQueue_(std::make_unique<rt::SerialQueue>(QStringLiteral("com.zuvanor.capture.AudioSampleBufferQueue")))
{
}

// The stream is stopped and its samples are waited for before the queues it was given are shut
// down.
CaptureEngine::~CaptureEngine()
{
    stopCapture();
    videoSampleBufferQueue_->shutdown();
    audioSampleBufferQueue_->shutdown();
}

// The flag lives in the stream output, so after stopCapture() gives that up this returns false
// again.
bool CaptureEngine::didStopWithError() const
{
    std::lock_guard lock(mutex_);
    return streamOutput_ && streamOutput_->didStopWithError();
}

CaptureSequence CaptureEngine::startCapture(const CaptureConfiguration& configuration, const CaptureFilter& filter)
{
    auto [sequence, continuation] = CaptureSequence::make();

    // A stream still held from an earlier start is stopped, not replaced.
    std::unique_ptr<CaptureStream> heldStream;
    std::shared_ptr<CaptureEngineStreamOutput> heldOutput;
    {
        std::lock_guard lock(mutex_);
        if (continuation_)
            continuation_.finish();
        heldStream = std::move(stream_);
        heldOutput = std::move(streamOutput_);
        continuation_ = continuation;
    }
    // The old output loses its handlers before its stream is stopped, so samples arriving during
    // the stop make no more frames.
    if (heldOutput)
        heldOutput->invalidate();
    if (heldStream)
        heldStream->stopCapture();

    auto output = std::make_shared<CaptureEngineStreamOutput>(continuation);
    // Each handler keeps its own copy of this start's continuation, so a late item from an older
    // stream can't land in the new sequence.
    output->setCapturedFrameHandler([continuation](const std::shared_ptr<const rtc::VideoFrameBuffer>& frame) {
        CaptureData item;
        item.kind = CaptureData::Kind::video;
        item.video = frame;
        continuation.yield(item);
    });
    output->setPcmBufferHandler([continuation](const PcmBuffer& buffer) {
        CaptureData item;
        item.kind = CaptureData::Kind::audio;
        item.audio = buffer;
        continuation.yield(item);
    });

    // The handlers are already in place when the stream first sees the output, so no early sample
    // meets an empty handler.
    std::unique_ptr<CaptureStream> stream = factory_(filter, configuration, output);
    std::optional<CaptureError> failure;
    if (!stream)
        failure = CaptureError{CaptureError::ConnectionFailed, QStringLiteral("The capture stream could not be made.")};
    // The first failure is kept and the later steps are skipped.
    if (!failure)
        failure = stream->addStreamOutput(output, StreamOutputType::screen, videoSampleBufferQueue_.get());
    if (!failure)
        failure = stream->addStreamOutput(output, StreamOutputType::audio, audioSampleBufferQueue_.get());
    if (failure) {
        // The error is given before invalidate() makes its own finish without one. The caller
        // still gets a sequence and learns of the failure by reading it.
        continuation.finish(*failure);
        output->invalidate();
        std::lock_guard lock(mutex_);
        continuation_ = CaptureContinuation();
        return sequence;
    }
    {
        std::lock_guard lock(mutex_);
        streamOutput_ = output;
        stream_ = std::move(stream);
        stream_->startCapture();
    }
    return sequence;
}

// May be called with nothing running; it then just logs and waits for the queues. Called from one
// of the two sample queues, it skips the wait for that queue, which would otherwise wait for
// itself.
void CaptureEngine::stopCapture()
{
    std::unique_ptr<CaptureStream> stream;
    std::shared_ptr<CaptureEngineStreamOutput> output;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
        output = std::move(streamOutput_);
        if (continuation_)
            continuation_.finish();
        continuation_ = CaptureContinuation();
    }
    if (output)
        output->invalidate();
    CaptureLog::report(QStringLiteral("captureEngine 停止捕获"));
    if (stream) {
        // Errors while stopping are logged and the teardown goes on, since the engine has already
        // let go of the stream.
        if (auto error = stream->stopCapture())
            CaptureLog::reportError(QStringLiteral("captureEngine 停止捕获异常"), error->localizedDescription());
        if (output) {
            if (auto error = stream->removeStreamOutput(StreamOutputType::audio))
                CaptureLog::reportError(QStringLiteral("captureEngine 移除音频输出异常"), error->localizedDescription());
            if (auto error = stream->removeStreamOutput(StreamOutputType::screen))
                CaptureLog::reportError(QStringLiteral("captureEngine 移除视频输出异常"), error->localizedDescription());
        }
    }
    // Samples the stream queued before it stopped are done with when this
    // returns: none is worked on afterwards.
    for (const auto& queue : {videoSampleBufferQueue_.get(), audioSampleBufferQueue_.get()})
        if (!queue->isCurrent())
            queue->sync([] {});
}

void CaptureEngine::update(const CaptureConfiguration& configuration, const CaptureFilter& filter)
{
    CaptureLog::report(QStringLiteral("stream 更新配置"));
    // Held across both stream calls, so didStopWithError() on another thread waits until the
    // update is done.
    std::lock_guard lock(mutex_);
    if (!stream_)
        return;
    // The filter is tried only if the configuration was accepted. If the filter then fails, the
    // new configuration is not rolled back.
    std::optional<CaptureError> failure = stream_->updateConfiguration(configuration);
    if (!failure)
        failure = stream_->updateContentFilter(filter);
    if (!failure)
        return;
    CaptureLog::reportError(QStringLiteral("stream 更新配置异常"), failure->localizedDescription());
    CaptureLog::print(QStringLiteral("Failed to update the stream session: ") + failure->description());
    // The reader sees the sequence end with the error, but the stream stays held until
    // stopCapture() or the next start.
    if (continuation_)
        continuation_.finish(*failure);
}

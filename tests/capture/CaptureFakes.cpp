/*
 * Supplies the scripted fakes the capture tests run against, and a recorder for the reports sent
 * through CaptureLog. A stream made by the factory writes its calls into a Log that it shares with
 * the test, so the calls, the delegate and the screen output can still be read after the stream
 * has gone. The report recorder, the Log, the frame receiver and the window server guard their
 * state with a mutex, because the code under test may reach them from several threads. The speaker
 * sink takes no lock and notes for each packet whether it came on the main thread.
 */
#include "CaptureFakes.h"

#include "runtime/MainThread.h"

#include <algorithm>

namespace capturetest {

ReportRecorder::ReportRecorder()
{
    // The reporter holds a bare this, so the destructor has to take it out again before the
    // records go.
    CaptureLog::setReporter([this](const nlohmann::json& record) {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    });
}

ReportRecorder::~ReportRecorder() { CaptureLog::setReporter({}); }

std::vector<nlohmann::json> ReportRecorder::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

QStringList ReportRecorder::messages() const
{
    QStringList list;
    // Works on the copy from records(), so the mutex is free during the conversion. A record
    // without a message adds an empty string, which keeps one entry per record.
    for (const auto& r : records())
        list << QString::fromStdString(r.value("message", std::string()));
    return list;
}

int ReportRecorder::count(const QString& message) const { return int(messages().count(message)); }

void ReportRecorder::clear()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::vector<std::string> FakeCaptureStream::Log::takeCalls()
{
    std::lock_guard lock(mutex);
    auto out = std::move(calls);
    // A moved-from vector may hold anything, so it is cleared to make the next count start from
    // zero.
    calls.clear();
    return out;
}

std::vector<std::string> FakeCaptureStream::Log::snapshot()
{
    std::lock_guard lock(mutex);
    return calls;
}

int FakeCaptureStream::Log::count(const std::string& call)
{
    std::lock_guard lock(mutex);
    return int(std::count(calls.begin(), calls.end(), call));
}

void FakeFrameReceiver::sendDesktopFrame(const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer)
{
    std::lock_guard lock(mutex_);
    frames_.push_back(buffer);
}

std::vector<std::shared_ptr<const rtc::VideoFrameBuffer>> FakeFrameReceiver::frames()
{
    std::lock_guard lock(mutex_);
    return frames_;
}

int FakeFrameReceiver::count()
{
    std::lock_guard lock(mutex_);
    return int(frames_.size());
}

void FakeSpeakerSink::deliver(const QByteArray& bytes, std::int32_t samples, std::int32_t bytesPerSample,
                              std::int32_t channels, std::int32_t sampleRate)
{
    packets.push_back({bytes, samples, bytesPerSample, channels, sampleRate, rt::isMainThread()});
}

FakeCaptureStream::FakeCaptureStream(std::shared_ptr<Log> log, Script script, std::weak_ptr<CaptureStreamOutput> delegate)
    : log_(std::move(log)), script_(std::move(script))
{
    std::lock_guard lock(log_->mutex);
    ++log_->live;
    log_->delegate = std::move(delegate);
}

FakeCaptureStream::~FakeCaptureStream()
{
    std::lock_guard lock(log_->mutex);
    --log_->live;
}

CaptureStreamFactory FakeCaptureStream::factory(std::shared_ptr<Log> log, Script script)
{
    return [log, script](const CaptureFilter&, const CaptureConfiguration&, std::weak_ptr<CaptureStreamOutput> delegate) {
        return std::make_unique<FakeCaptureStream>(log, script, std::move(delegate));
    };
}

void FakeCaptureStream::note(const std::string& call)
{
    std::lock_guard lock(log_->mutex);
    log_->calls.push_back(call);
}

std::optional<CaptureError> FakeCaptureStream::addStreamOutput(std::shared_ptr<CaptureStreamOutput> output,
                                                               StreamOutputType type, rt::SerialQueue* queue)
{
    note(type == StreamOutputType::screen ? "add screen" : "add audio");
    if (type == StreamOutputType::screen) {
        // The call is noted before the scripted failure is returned, so a test sees the attempt
        // while screenOutput and screenQueue keep their old values. An audio output is noted and
        // dropped.
        if (script_.addScreenFails)
            return script_.addScreenFails;
        std::lock_guard lock(log_->mutex);
        log_->screenOutput = std::move(output);
        log_->screenQueue = queue;
    }
    return std::nullopt;
}

std::optional<CaptureError> FakeCaptureStream::removeStreamOutput(StreamOutputType type)
{
    note(type == StreamOutputType::screen ? "remove screen" : "remove audio");
    return std::nullopt;
}

void FakeCaptureStream::startCapture() { note("start"); }

std::optional<CaptureError> FakeCaptureStream::stopCapture()
{
    // Runs before the note and without the log's mutex. A hook that blocks therefore delays the
    // "stop" entry, and the test can still read the log meanwhile.
    if (script_.duringStop)
        script_.duringStop();
    note("stop");
    return script_.stopFails;
}

std::optional<CaptureError> FakeCaptureStream::updateConfiguration(const CaptureConfiguration&)
{
    note("update configuration");
    return script_.configurationFails;
}

std::optional<CaptureError> FakeCaptureStream::updateContentFilter(const CaptureFilter&)
{
    note("update filter");
    return script_.filterFails;
}

std::optional<std::vector<WindowServerWindow>> FakeWindowServer::windowList()
{
    std::lock_guard lock(mutex);
    if (!listReadable)
        return std::nullopt;
    return windows;
}

std::vector<QRectF> FakeWindowServer::screens()
{
    std::lock_guard lock(mutex);
    return screenFrames;
}

std::optional<ShareableContent> FakeWindowServer::shareableContent(QString* error)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex);
        // Copied under the lock and called after it is released, so a hook may lock the mutex
        // itself to change the content that is read next. std::mutex is not recursive.
        hook = beforeContentRead;
    }
    if (hook)
        hook();
    std::lock_guard lock(mutex);
    ++contentReads;
    // The error text is written just when there is no content and the caller passed a place for
    // it.
    if (!content && error)
        *error = contentError;
    return content;
}

QImage FakeWindowServer::windowImage(std::uint32_t windowID)
{
    std::lock_guard lock(mutex);
    if (noThumbnail.count(windowID))
        return {};
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

QImage FakeWindowServer::displayImage(const ShareableDisplay&) { return {}; }

} // namespace capturetest

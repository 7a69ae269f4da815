/*
 * Carries remote video frames into a shared surface and keeps settings keys for the size and time
 * of the last frame written. One mutex covers the publisher, the output flag and the keys, so a
 * start, a frame and a stop cannot interleave. Each of these gathers its log lines while it works
 * and hands them to deliver() after unlocking; deliver() locks the same mutex again, so a call
 * with the lock held would deadlock. Without a publisher a stop still resets the flag and removes
 * the keys.
 */
#include "room_device/ExternalVideoOutputService.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "room_device/SharedSurfacePublisher.h"
#include "runtime/Clock.h"
#include "webrtc/VideoFrame.h"

#include <QDateTime>

namespace {

QString widthKey() { return QString::fromLatin1(Settings::currentVideoWidthKey); }
QString heightKey() { return QString::fromLatin1(Settings::currentVideoHeightKey); }
QString timestampKey() { return QString::fromLatin1(Settings::currentVideoTimestampKey); }

} // namespace

ExternalVideoOutputService::ExternalVideoOutputService(qint64 frameRate)
{
    SharedVideoOutputError error;
    // Tried once, here: without a publisher now, the object has none for its whole life, and the
    // stored text is what later starts and frames log.
    surfacePublisher_ = SharedSurfacePublisher::create(frameRate, &error);
    if (!surfacePublisher_)
        sharedTransportInitializationError_ = error.description();
}

// Defined here because the header only forward-declares SharedSurfacePublisher, and unique_ptr
// needs the complete type to delete it.
ExternalVideoOutputService::~ExternalVideoOutputService() = default;

void ExternalVideoOutputService::setOnLog(LogHandler handler)
{
    std::lock_guard lock(mutex_);
    onLog_ = std::move(handler);
}

QString ExternalVideoOutputService::missingPublisherLine() const
{
    if (sharedTransportInitializationError_)
        return *sharedTransportInitializationError_;
    return SharedVideoOutputError::unableToCreateSharedBuffer(QStringLiteral("无法创建共享传输通道。")).description();
}

// The caller holds mutex_ and delivers the lines after releasing it.
void ExternalVideoOutputService::startOutputLocked(const QString& message, Lines& lines)
{
    if (!surfacePublisher_) {
        lines.push_back(missingPublisherLine());
        return;
    }
    isOutputting_ = true;
    surfacePublisher_->publishState(1);
    lines.push_back(QStringLiteral("已切换到外部视频帧输入模式。"));
    lines.push_back(message);
}

void ExternalVideoOutputService::startOutput(const QString& message)
{
    Lines lines;
    {
        std::lock_guard lock(mutex_);
        startOutputLocked(message, lines);
    }
    deliver(lines);
}

void ExternalVideoOutputService::write(const rtc::VideoFrame& frame, std::uint64_t timestampNs)
{
    Lines lines;
    bool written = false;
    {
        std::lock_guard lock(mutex_);
        if (!surfacePublisher_) {
            lines.push_back(missingPublisherLine());
        } else {
            // A frame after a stop switches output on again the same way. If its write then fails,
            // the flag stays true, so the next frame does not repeat the start lines.
            if (!isOutputting_)
                startOutputLocked(QStringLiteral("正在输出外部视频流"), lines);
            if (auto error = surfacePublisher_->write(frame, timestampNs))
                lines.push_back(QStringLiteral("写入外部视频帧失败：") + error->description());
            else
                written = true;
            // Under the lock, so that a stop cannot come between the frame
            // and its keys and leave them behind.
            if (written) {
                // Seconds since the epoch with the milliseconds as fraction: 1700000000500 ms
                // gives 1700000000.5.
                const double seconds = double(rt::now().toMSecsSinceEpoch()) / 1000.0;
                UserDefaults::set({{widthKey(), frame.width()}, {heightKey(), frame.height()}, {timestampKey(), seconds}});
            }
        }
    }
    deliver(lines);
}

void ExternalVideoOutputService::stopOutput(const QString& message)
{
    {
        std::lock_guard lock(mutex_);
        if (surfacePublisher_)
            surfacePublisher_->clear();
        isOutputting_ = false;
        UserDefaults::remove(QStringList{widthKey(), heightKey(), timestampKey()});
    }
    deliver({QStringLiteral("外部视频帧输入已停止。"), message});
}

bool ExternalVideoOutputService::isOutputting() const
{
    std::lock_guard lock(mutex_);
    return isOutputting_;
}

std::optional<QString> ExternalVideoOutputService::sharedTransportInitializationError() const
{
    std::lock_guard lock(mutex_);
    return sharedTransportInitializationError_;
}

std::uint32_t ExternalVideoOutputService::surfaceID() const
{
    std::lock_guard lock(mutex_);
    return surfacePublisher_ ? surfacePublisher_->metadata().surfaceID : 0;
}

bool ExternalVideoOutputService::hasSurfacePublisher() const
{
    std::lock_guard lock(mutex_);
    return surfacePublisher_ != nullptr;
}

// Unlike stopOutput(), leaves the output flag and the settings keys as they are.
void ExternalVideoOutputService::clearSurface()
{
    std::lock_guard lock(mutex_);
    if (surfacePublisher_)
        surfacePublisher_->clear();
}

void ExternalVideoOutputService::deliver(const Lines& lines)
{
    if (lines.empty())
        return;
    // The copy is called with the lock released, so a handler may call back into this object, even
    // setOnLog(), without blocking on mutex_.
    LogHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = onLog_;
    }
    if (!handler)
        return;
    for (const auto& line : lines)
        handler(line);
}

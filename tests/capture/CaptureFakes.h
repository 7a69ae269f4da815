#pragma once

// Fakes of the recorder's platform seams, and a recorder of its reports.

#include "capture/CaptureLog.h"
#include "capture/CaptureStream.h"
#include "capture/DesktopFrameReceiver.h"
#include "capture/SpeakerInjectionSink.h"
#include "capture/WindowServer.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <memory>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace capturetest {

// Collects every capture report while it lives.
class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    std::vector<nlohmann::json> records() const;
    QStringList messages() const;
    int count(const QString& message) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> records_;
};

// A capture stream that does what the test says and records its calls.
class FakeCaptureStream final : public CaptureStream {
public:
    struct Script {
        std::optional<CaptureError> addScreenFails;
        std::optional<CaptureError> configurationFails;
        std::optional<CaptureError> filterFails;
        std::optional<CaptureError> stopFails;
        // Runs inside the stream's stop, on the engine's thread.
        std::function<void()> duringStop;
    };
    // Shared with the test, which outlives the stream.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> calls;
        int live = 0;
        std::weak_ptr<CaptureStreamOutput> delegate;
        std::shared_ptr<CaptureStreamOutput> screenOutput;
        // Where the stream hands its screen samples, as the X11 stream does.
        rt::SerialQueue* screenQueue = nullptr;
        std::vector<std::string> takeCalls();
        std::vector<std::string> snapshot();
        int count(const std::string& call);
    };

    FakeCaptureStream(std::shared_ptr<Log> log, Script script, std::weak_ptr<CaptureStreamOutput> delegate);
    ~FakeCaptureStream() override;

    static CaptureStreamFactory factory(std::shared_ptr<Log> log, Script script = {});

    std::optional<CaptureError> addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, StreamOutputType type,
                                                rt::SerialQueue* queue) override;
    std::optional<CaptureError> removeStreamOutput(StreamOutputType type) override;
    void startCapture() override;
    std::optional<CaptureError> stopCapture() override;
    std::optional<CaptureError> updateConfiguration(const CaptureConfiguration& configuration) override;
    std::optional<CaptureError> updateContentFilter(const CaptureFilter& filter) override;

private:
    void note(const std::string& call);
    std::shared_ptr<Log> log_;
    Script script_;
};

// Records the frames handed to it, and the thread of each.
class FakeFrameReceiver final : public DesktopFrameReceiver {
public:
    void sendDesktopFrame(const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer) override;
    std::vector<std::shared_ptr<const rtc::VideoFrameBuffer>> frames();
    int count();

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<const rtc::VideoFrameBuffer>> frames_;
};

// Records the audio packets handed to it.
class FakeSpeakerSink final : public SpeakerInjectionSink {
public:
    struct Packet {
        QByteArray bytes;
        std::int32_t samples, bytesPerSample, channels, sampleRate;
        bool onMainThread;
    };
    void deliver(const QByteArray& bytes, std::int32_t samples, std::int32_t bytesPerSample, std::int32_t channels,
                 std::int32_t sampleRate) override;
    std::vector<Packet> packets;
};

// A window server that answers from fixed lists.
class FakeWindowServer final : public WindowServer {
public:
    std::optional<std::vector<WindowServerWindow>> windowList() override;
    std::vector<QRectF> screens() override;
    std::optional<ShareableContent> shareableContent(QString* error) override;
    QImage windowImage(std::uint32_t windowID) override;
    QImage displayImage(const ShareableDisplay& display) override;

    std::mutex mutex;
    bool listReadable = true;
    std::vector<WindowServerWindow> windows;
    std::vector<QRectF> screenFrames{QRectF(0, 0, 1920, 1080)};
    std::optional<ShareableContent> content = ShareableContent{};
    QString contentError = QStringLiteral("The display cannot be read.");
    int contentReads = 0;
    // Windows without a picture.
    std::set<std::uint32_t> noThumbnail;
    // Runs (outside the lock, on the reading thread) before a content read.
    std::function<void()> beforeContentRead;
};

} // namespace capturetest

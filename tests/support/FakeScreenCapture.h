#pragma once

// The desktop capturer and the screen recorder of a share, as the media
// managers drive them: every call is recorded, results are scripted.

#include "meeting/MeetingDesktopCapture.h"
#include "rtc/ScreenCapturePath.h"
#include "support/CallLog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// Scripted capturer results; every call recorded.
class FakeDesktopCapture final : public MeetingDesktopCapture {
public:
    std::int32_t startScreenShare(std::int64_t id, bool screen) override
    {
        calls << QStringLiteral("start %1 %2").arg(id).arg(screen);
        const std::int32_t r = results.isEmpty() ? 0 : results.takeFirst();
        return r;
    }
    std::int32_t selectDesktopSource(bool screen, std::int64_t id) override
    {
        calls << QStringLiteral("select %1 %2").arg(screen).arg(id);
        return selectResult;
    }
    std::int32_t stopScreenShare() override
    {
        calls << "stop";
        return 0;
    }
    void setupFluencyPreferred(bool f) override { calls << QStringLiteral("fluency %1").arg(f); }
    void setVideoTarget(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t rate) override
    {
        calls << QStringLiteral("target %1x%2@%3 %4").arg(w).arg(h).arg(fps).arg(rate);
    }
    void setMouseHandler(std::shared_ptr<MouseDataHandler>) override { calls << "mouseHandler"; }
    std::shared_ptr<RtcCaptureController> controller() const override { return nullptr; }
    QList<std::int32_t> results;
    std::int32_t selectResult = 0;
    QStringList calls;
};

// A screen recorder: records every call (in `calls`, and as "recorder ..."
// in a shared log when one is given), holds each start and each stop until
// the test finishes it.
class FakeRecorder final : public ScreenRecorderPort {
public:
    explicit FakeRecorder(std::shared_ptr<CallLog> log = nullptr) : log_(std::move(log)) {}
    bool hasSource(std::int64_t id, Kind kind) const override
    {
        return (kind == Kind::display ? displays : windows).contains(id);
    }
    void select(std::int64_t id, Kind kind) override
    {
        note(QStringLiteral("select %1 %2").arg(id).arg(kind == Kind::display ? "display" : "window"));
    }
    void setIsFluency(bool f) override { note(QStringLiteral("fluency %1").arg(f)); }
    void start(std::shared_ptr<RtcCaptureController>, std::function<void(bool)> done) override
    {
        note("start");
        pending = std::move(done);
    }
    void stop(std::function<void()> completion) override
    {
        note("stop");
        if (completion)
            pendingStops.push_back(std::move(completion));
    }
    void shutdown() override { note("shutdown"); }
    void stopObservingSharedWindow() override { note("stopObserving"); }
    // Completes the held stops, as the recorder's worker would.
    void finishStops()
    {
        auto stops = std::move(pendingStops);
        pendingStops.clear();
        for (auto& stop : stops)
            stop();
    }

    QList<std::int64_t> displays;
    QList<std::int64_t> windows;
    QStringList calls;
    std::function<void(bool)> pending;
    std::vector<std::function<void()>> pendingStops;

private:
    void note(const QString& line)
    {
        calls << line;
        if (log_)
            log_->add(QStringLiteral("recorder ") + line);
    }
    std::shared_ptr<CallLog> log_;
};

} // namespace testsupport

#pragma once

// The desktop capturer and the screen recorder of a share, as the media
// managers drive them: every call is recorded, results are scripted.

#include "meeting/MeetingDesktopCapture.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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

// A screen recorder whose start the test completes.
class FakeRecorder final : public MeetingScreenRecorder {
public:
    bool hasSource(std::int64_t id, Kind kind) const override
    {
        return (kind == Kind::display ? displays : windows).contains(id);
    }
    void select(std::int64_t id, Kind kind) override
    {
        calls << QStringLiteral("select %1 %2").arg(id).arg(kind == Kind::display ? "display" : "window");
    }
    void setFluency(bool f) override { calls << QStringLiteral("fluency %1").arg(f); }
    void start(std::shared_ptr<RtcCaptureController>, std::function<void(bool)> done) override
    {
        calls << "start";
        pending = std::move(done);
    }
    void stopObservingSharedWindow() override { calls << "stopObserving"; }
    QList<std::int64_t> displays;
    QList<std::int64_t> windows;
    QStringList calls;
    std::function<void(bool)> pending;
};

} // namespace testsupport

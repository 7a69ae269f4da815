/*
 * Feeds a generated picture to the sink of a projection and records what it was asked to do. A
 * start builds a new pattern on one long-lived video source, and a stop takes the pattern and its
 * sink away again. One mutex guards all the state, so a test may query it while another thread
 * starts or stops it.
 */
#pragma once

// A moving test picture in place of the desktop capture of a projection.

#include "projection/ProjectionVideoSource.h"
#include "webrtc/TestPatternSource.h"
#include "webrtc/VideoSource.h"

#include <memory>
#include <mutex>

namespace projectiontest {

class PatternVideoSource final : public ProjectionVideoSource {
public:
    bool start(std::int64_t windowId, const QString&, FrameSink sink) override
    {
        // Ends a previous run first, so a second start replaces the sink instead of adding
        // another. It must come before the lock: stop takes the same mutex, which is not
        // recursive.
        stop();
        std::lock_guard guard(mutex_);
        lastWindowId_ = windowId;
        // The sink is attached before the pattern starts, so the first frame already has a
        // receiver.
        sinkId_ = source_->addSink(std::move(sink));
        pattern_ = std::make_unique<rtc::TestPatternSource>(source_, 320, 180, 15);
        pattern_->start();
        ++starts_;
        return true;
    }
    void stop() override
    {
        std::lock_guard guard(mutex_);
        // Without a pattern there is no sink to remove, so a repeated stop changes nothing and is
        // not counted.
        if (!pattern_)
            return;
        pattern_->stop();
        pattern_.reset();
        source_->removeSink(sinkId_);
        ++stops_;
    }
    bool running() const
    {
        std::lock_guard guard(mutex_);
        return bool(pattern_);
    }
    std::int64_t lastWindowId() const
    {
        std::lock_guard guard(mutex_);
        return lastWindowId_;
    }
    int starts() const
    {
        std::lock_guard guard(mutex_);
        return starts_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<rtc::VideoSource> source_ = std::make_shared<rtc::VideoSource>();
    std::unique_ptr<rtc::TestPatternSource> pattern_;
    // Meaningful only while pattern_ is set; stop removes the sink by this id.
    int sinkId_ = 0;
    // Stays -1 until the first start, and keeps its last value after a stop.
    std::int64_t lastWindowId_ = -1;
    int starts_ = 0;
    int stops_ = 0;
};

} // namespace projectiontest

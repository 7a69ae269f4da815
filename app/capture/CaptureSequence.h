#pragma once

#include "capture/CaptureTypes.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace capturedetail {
struct CaptureChannel;
}

// A picture that does not change is captured once; whoever sends it on sends
// the last frame again when none has come for kSameFrameResendAfter, checked
// every kSameFrameResendCheck.
inline constexpr std::chrono::milliseconds kSameFrameResendAfter{200};
inline constexpr std::chrono::milliseconds kSameFrameResendCheck{100};

// The producer end of a capture sequence. Any thread; copies share the end.
// A yield after the end is dropped.
class CaptureContinuation {
public:
    CaptureContinuation() = default;

    // Replaces an item not yet taken: the sequence keeps only the newest.
    void yield(const CaptureData& item) const;
    // Ends the sequence, normally or with the error; only the first end counts.
    void finish(std::optional<CaptureError> error = std::nullopt) const;
    bool isFinished() const;
    explicit operator bool() const { return bool(channel_); }

private:
    friend class CaptureSequence;
    explicit CaptureContinuation(std::shared_ptr<capturedetail::CaptureChannel> c) : channel_(std::move(c)) {}
    std::shared_ptr<capturedetail::CaptureChannel> channel_;
};

// The consumer end: items in order, then the end (normal or with an error).
// An item still held when the sequence ends is given out first.
class CaptureSequence {
public:
    enum class Step { item, finished, failed, timedOut };
    struct Next {
        Step step = Step::finished;
        CaptureData item;
        CaptureError error;
    };

    // A new sequence and its producer end.
    static std::pair<CaptureSequence, CaptureContinuation> make();

    CaptureSequence() = default;
    // Waits for the next step; timedOut only when a timeout is given.
    Next next(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
    bool isValid() const { return bool(channel_); }

private:
    explicit CaptureSequence(std::shared_ptr<capturedetail::CaptureChannel> c) : channel_(std::move(c)) {}
    std::shared_ptr<capturedetail::CaptureChannel> channel_;
};

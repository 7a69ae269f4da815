#pragma once

// Whether a finished share switch is a real change of the shared source,
// which the annotation whiteboard must hear of ("ChangeScreenSource"):
// switching between windows of one application is none, and neither is an
// application entering or leaving its presentation window within 8 s.
// Main thread; time from the runtime clock.

#include "meeting_controller/MeetingSharePort.h"

#include "runtime/Clock.h"
#include "sharing/ShareSourceChange.h"

#include <optional>

class WhiteboardSourceChangeDecider {
public:
    using PendingSwitch = ShareSourceChange;

    // A switch from one source to another has been started.
    void recordSwitch(const ShareWindowInfo& from, const ShareWindowInfo& to);
    // The decision for the new source; clears the pending switch.
    bool shouldSend(const ShareWindowInfo& source, bool isRoomCall);

    const std::optional<PendingSwitch>& pending() const { return pending_; }

    static constexpr rt::Millis kPresentationWindow{8000};

private:
    struct RecentPresentation {
        std::int32_t pid = 0;
        rt::SteadyTime deadline;
    };
    std::optional<PendingSwitch> pending_;
    std::optional<RecentPresentation> recentPresentation_;
};

// When a disconnected connection restarts ICE, by the clock.

#include "media/RtcIceRestartWatch.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

using rtc::PeerConnectionState;

// At once on "disconnected", then every retry interval while the restart's
// own checks pass through "connecting", until connected, failed or closed;
// a second "disconnected" does not double the attempts; stop() ends them.
TEST(IceRestartWatch, AttemptsFollowTheStatesOnTheClock)
{
    testsupport::ManualClock clock;
    int attempts = 0;
    RtcIceRestartWatch watch(&clock, [&] { ++attempts; });
    const auto interval = RtcIceRestartWatch::kRetryInterval;

    watch.onConnectionChange(PeerConnectionState::Connected);
    clock.advance(interval * 3);
    EXPECT_EQ(attempts, 0);

    watch.onConnectionChange(PeerConnectionState::Disconnected);
    clock.advance(rt::Millis(0));
    EXPECT_EQ(attempts, 1) << "at once";
    watch.onConnectionChange(PeerConnectionState::Connecting);
    watch.onConnectionChange(PeerConnectionState::Disconnected);
    clock.advance(interval - rt::Millis(1));
    EXPECT_EQ(attempts, 1);
    clock.advance(rt::Millis(1));
    EXPECT_EQ(attempts, 2) << "one interval later";
    clock.advance(interval);
    EXPECT_EQ(attempts, 3);

    for (const auto end : {PeerConnectionState::Connected, PeerConnectionState::Failed, PeerConnectionState::Closed}) {
        SCOPED_TRACE(int(end));
        watch.onConnectionChange(PeerConnectionState::Disconnected);
        clock.advance(rt::Millis(0));
        const int before = attempts;
        watch.onConnectionChange(end);
        clock.advance(interval * 5);
        EXPECT_EQ(attempts, before);
    }

    watch.onConnectionChange(PeerConnectionState::Disconnected);
    clock.advance(rt::Millis(0));
    const int before = attempts;
    watch.stop();
    watch.onConnectionChange(PeerConnectionState::Disconnected);
    clock.advance(interval * 5);
    EXPECT_EQ(attempts, before) << "nothing after stop";
}

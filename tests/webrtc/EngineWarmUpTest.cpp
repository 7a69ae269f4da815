// The engine's warm-up thread against a process that ends while it runs.

#include "webrtc/EngineWarmUp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Starts the warm-up, lets it run `ms`, then ends the process as main's return
// does: static destructors and exit handlers, the crypto library's clean-up
// among them.
[[noreturn]] void endWhileWarmingUp(int ms)
{
    {
        rtc::EngineWarmUp warmUp;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::exit(0);
}

} // namespace

TEST(EngineWarmUp, AProcessEndingWhileItRunsExitsCleanly)
{
    // Each in a fresh process, so that the plugins and the certificate are
    // still to be made: the end falls before, during and after that work.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int ms = 0; ms <= 600; ms += 60)
        EXPECT_EXIT(endWhileWarmingUp(ms), ::testing::ExitedWithCode(0), "") << "ended after " << ms << " ms";
    GTEST_FLAG_SET(death_test_style, style);
}

// The engine's warm-up thread against a process that ends while it runs.

#include "webrtc/EngineWarmUp.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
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

// The framework is loaded when the warm-up says so, on the warm-up's thread:
// the caller's thread neither waits for it nor reads the registry itself.
TEST(EngineWarmUp, SaysOnItsOwnThreadOnceTheFrameworkIsLoaded)
{
    std::promise<std::thread::id> said;
    auto saidOn = said.get_future();
    bool registryRead = false;
    int calls = 0;
    {
        rtc::EngineWarmUp warmUp(rtc::VideoCodec::H264, [&] {
            ++calls;
            GstPlugin* core = gst_registry_find_plugin(gst_registry_get(), "coreelements");
            registryRead = core != nullptr;
            if (core)
                gst_object_unref(core);
            said.set_value(std::this_thread::get_id());
        });
        ASSERT_EQ(saidOn.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    EXPECT_NE(saidOn.get(), std::this_thread::get_id());
    EXPECT_TRUE(registryRead);
    EXPECT_EQ(calls, 1);
}

namespace {

bool pluginLoaded(const char* name)
{
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), name);
    const bool loaded = plugin && gst_plugin_is_loaded(plugin);
    if (plugin)
        gst_object_unref(plugin);
    return loaded;
}

// Polls until `loaded` holds, at most a minute.
template <typename Loaded>
bool eventually(Loaded loaded)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!loaded()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The certificate is made while the program sits at home; the plugins of a
// connection load only once asked. Exit codes: 0 as expected, 1 no
// certificate, 2 connection plugins loaded unasked, 3 not loaded when asked.
[[noreturn]] void warmUpInSteps()
{
    int code = 0;
    {
        rtc::EngineWarmUp warmUp;
        if (!eventually([] { return pluginLoaded("dtls"); }))
            code = 1;
        else if (pluginLoaded("webrtc") || pluginLoaded("nice") || pluginLoaded("srtp"))
            code = 2;
        else {
            rtc::EngineWarmUp::prepareConnections();
            if (!eventually([] { return pluginLoaded("webrtc") && pluginLoaded("nice") && pluginLoaded("srtp"); }))
                code = 3;
        }
    }
    std::exit(code);
}

} // namespace

TEST(EngineWarmUp, MakesTheCertificateAtOnceAndLoadsTheConnectionsPluginsWhenAsked)
{
    // A fresh process: nothing of the framework is loaded yet.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(warmUpInSteps(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

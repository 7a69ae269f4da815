// The audio module on a private sound server that stops answering (stopped
// with SIGSTOP, as a stalled server is): the device menu's choice and a new
// received stream do not wait for it, and take effect once it answers. One
// server serves the whole program: the module's device monitor keeps its
// first connection.

#include "PlayoutTone.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/EngineLog.h"

#include "support/ManualClock.h"
#include "support/PipeToneWriter.h"
#include "support/PulseServerEnvironment.h"
#include "support/SinkListening.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kFirstHz = 880;
constexpr double kChosenHz = 550;
constexpr double kFarHz = 600;

// Two microphones (pipe sources, each fed a tone in real time) and a speaker.
testsupport::PulseServerEnvironment* const kSoundServer =
    static_cast<testsupport::PulseServerEnvironment*>(::testing::AddGlobalTestEnvironment(
        new testsupport::PulseServerEnvironment([] {
            return QStringList{QStringLiteral("module-null-sink sink_name=speaker"),
                               testsupport::pipeSourceModule(QStringLiteral("first"), kRate),
                               testsupport::pipeSourceModule(QStringLiteral("chosen"), kRate)};
        })));

// The last 100 ms the capture handed on.
class Captured {
public:
    void add(const std::int16_t* samples, std::size_t count)
    {
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), samples, samples + count);
        while (samples_.size() > kKept)
            samples_.pop_front();
    }
    // Its frequency from its zero crossings; 0 while less than 100 ms came.
    double frequency() const
    {
        std::lock_guard lock(mutex_);
        if (samples_.size() < kKept)
            return 0;
        int crossings = 0;
        for (std::size_t i = 1; i < samples_.size(); ++i)
            crossings += (samples_[i - 1] < 0) != (samples_[i] < 0);
        return crossings / 2.0 * kRate / double(kKept);
    }
    bool carries(double hz) const { return std::abs(frequency() - hz) <= hz / 20; }

private:
    static constexpr std::size_t kKept = kRate / 10;
    mutable std::mutex mutex_;
    std::deque<std::int16_t> samples_;
};

// Whether the engine said its capture's source is opened again, while it lives.
class ReopenSeen {
public:
    ReopenSeen()
    {
        rtc::setLogHandler([this](rtc::LogLevel, const std::string& line) {
            std::fprintf(stderr, "engine: %s\n", line.c_str());
            if (line.find("is opened again") != std::string::npos)
                seen_ = true;
        });
    }
    ~ReopenSeen() { rtc::setLogHandler({}); }
    explicit operator bool() const { return seen_; }

private:
    std::atomic<bool> seen_{false};
};

std::uint32_t named(const std::vector<rtc::AudioDeviceModule::Device>& devices, const char* name)
{
    for (const auto& d : devices)
        if (d.name == name)
            return d.id;
    return 0;
}

} // namespace

// The server stops while the microphone gives samples: after five seconds
// without any its source is opened again, which waits for the server. The
// user then chooses another microphone and a member's stream arrives: both
// calls return while the server is still stopped, and once it answers the
// chosen microphone is the one captured and the member is heard. Before,
// both waited for the reopen (up to libpulse's 30 s): the window froze.
TEST(SoundServerStall, AChoiceAndANewStreamDoNotWaitForAStalledReopenAndTakeEffectAfter)
{
    auto* server = kSoundServer->server();
    if (!server || QStandardPaths::findExecutable(QStringLiteral("parecord")).isEmpty())
        GTEST_SKIP() << "no PulseAudio server to run privately";
    using Tone = testsupport::PipeToneWriter;
    Tone firstTone(testsupport::pipePath(QStringLiteral("first")), kFirstHz, 0.3, Tone::Format::S16, kRate);
    Tone chosenTone(testsupport::pipePath(QStringLiteral("chosen")), kChosenHz, 0.3, Tone::Format::S16, kRate);
    ASSERT_TRUE(firstTone.isOpen() && chosenTone.isOpen());
    ReopenSeen reopening;
    testsupport::ManualClock clock;
    auto& adm = rtc::AudioDeviceModule::shared();
    adm.setMode(rtc::AudioDeviceModule::Mode::Devices);
    const std::uint32_t first = named(adm.captureDevices(), "first");
    const std::uint32_t chosen = named(adm.captureDevices(), "chosen");
    const std::uint32_t speaker = named(adm.playoutDevices(), "speaker");
    ASSERT_TRUE(first && chosen && speaker);
    adm.setMicrophone(first);
    adm.setSpeaker(speaker);
    std::atomic<int> stream{0};
    auto captured = std::make_shared<Captured>();
    const int sink =
        adm.addCaptureSink(false, [captured](const std::int16_t* s, std::size_t n) { captured->add(s, n); });
    const auto cleanUp = qScopeGuard([&] {
        server->resume();
        if (stream)
            adm.closePlayoutStream(stream);
        adm.removeCaptureSink(sink);
        adm.setMicrophone(0);
        adm.setSpeaker(0);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured->carries(kFirstHz); }, testsupport::waitBound(10000)))
        << "the first microphone is not captured: " << captured->frequency() << " Hz";

    ASSERT_TRUE(server->pause());
    // The watch finds no samples for five seconds and opens the source again.
    for (int second = 0; second < 30 && !reopening; ++second) {
        clock.advance(rt::Millis(1000));
        QTest::qWait(50);
    }
    ASSERT_TRUE(reopening) << "the capture's source was not opened again";

    std::atomic<bool> choiceReturned{false};
    std::atomic<bool> openReturned{false};
    // As the device menu does: its list, then the choice.
    std::thread choice([&] {
        if (named(adm.captureDevices(), "chosen") == chosen)
            adm.setMicrophone(chosen);
        choiceReturned = true;
    });
    std::thread open([&] {
        stream = adm.openPlayoutStream();
        openReturned = true;
    });
    // A hang check, far below libpulse's 30 s.
    if (!QTest::qWaitFor([&] { return choiceReturned && openReturned; }, testsupport::waitBound(5000))) {
        EXPECT_TRUE(choiceReturned) << "choosing a microphone waited for the stalled server";
        EXPECT_TRUE(openReturned) << "a new stream's playout waited for the stalled server";
    }
    EXPECT_TRUE(server->resume());
    choice.join();
    open.join();

    EXPECT_TRUE(QTest::qWaitFor([&] { return captured->carries(kChosenHz); }, testsupport::waitBound(15000)))
        << "the chosen microphone is not captured: " << captured->frequency() << " Hz";
    EXPECT_EQ(adm.microphone(), chosen);
    {
        webrtctest::PlayoutTone farEnd(adm, stream, kFarHz);
        testsupport::Heard heard;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                heard = testsupport::listenToSink(QStringLiteral("speaker"), 600, 0.2f);
                return heard.soundingShare > 0.8 && std::abs(heard.frequency - kFarHz) <= 60;
            },
            testsupport::waitBound(15000)))
            << "the new stream is not played: " << heard.soundingShare << " sounding at " << heard.frequency << " Hz";
    }
}

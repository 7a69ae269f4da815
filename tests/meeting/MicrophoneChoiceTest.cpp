// The microphone chosen in a meeting is the one the media server hears:
// two microphones on a private sound server (pipe sources, each fed a tone
// in real time), a real publish to the media-server stand-in, the choice
// made as the device menu makes it. One server serves the whole process:
// the media engine keeps its first connection.

#include "MeetingFakes.h"
#include "MeetingSignalPort.h"
#include "StandinRoomTest.h"

#include "../signalling/ChainFixture.h"

#include "media/AudioDeviceChoice.h"
#include "meeting/RtcRoomManager.h"
#include "rtc/GstRtcMediaEngine.h"
#include "webrtc/AudioDeviceModule.h"

#include "srs-standin/SrsStandin.h"
#include "support/ManualClock.h"
#include "support/PipeToneWriter.h"
#include "support/PulseServerEnvironment.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <mutex>
#include <set>
#include <cmath>
#include <numbers>
#include <thread>

using namespace meetingtest;
using nlohmann::json;

namespace {

constexpr int kRate = 48000;
constexpr double kFirstHz = 880;
constexpr double kChosenHz = 550;

testsupport::PulseServerEnvironment* const kSoundServer =
    static_cast<testsupport::PulseServerEnvironment*>(::testing::AddGlobalTestEnvironment(
        new testsupport::PulseServerEnvironment([] {
            return QStringList{QStringLiteral("module-null-sink sink_name=speaker"),
                               testsupport::pipeSourceModule(QStringLiteral("headset"), kRate),
                               testsupport::pipeSourceModule(QStringLiteral("micd"), kRate)};
        })));

// A microphone fed a tone in real time.
struct ToneWriter : testsupport::PipeToneWriter {
    ToneWriter(const QString& path, double hz) : PipeToneWriter(path, hz, 0.3, Format::S16, kRate) {}
};

class MicrophoneChoiceTest : public StandinRoomTest {
protected:
    void SetUp() override
    {
        if (!kSoundServer->server())
            GTEST_SKIP() << "no PulseAudio server to run privately";
        rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Devices);
        startRoom();
    }
    void TearDown() override
    {
        StandinRoomTest::TearDown();
        rtc::AudioDeviceModule::shared().setMicrophone(0);
    }

    // Joins with the microphone open and the camera closed; the publish's id.
    std::optional<int> join()
    {
        manager->join(QStringLiteral("8001"), QStringLiteral("Me"), CallMediaMode::av, QString(), false, true, false,
                      false, false, [](RoomStatusCode) {});
        const json own = {{"number", "1000"}, {"nickName", "Me"},   {"stType", "normal"},
                          {"isCloseMic", false}, {"isCloseVideo", true}, {"isPlay", true}};
        // A member who speaks: the speaker plays the far end's tone.
        const json other = {{"number", "8101"},
                            {"nickName", "Member"},
                            {"stType", "normal"},
                            {"isCloseMic", false},
                            {"isCloseVideo", true},
                            {"isPlay", true},
                            {"pullStreamIp", "127.0.0.1"},
                            {"pullStreamPort", QString::number(srs->port()).toStdString()}};
        const json answer = {{"return_code", true},
                             {"myself_info", own},
                             {"roomInfo",
                              {{"room_status",
                                {{"roomId", "8001"},
                                 {"srs_url", "127.0.0.1"},
                                 {"srs_http_api_port", QString::number(srs->port()).toStdString()}}},
                               {"participants_exist", json::array({other})}}}};
        port->inject(QStringLiteral("answer_join_srs_room"), QStringLiteral("8001"),
                     QString::fromStdString(answer.dump()));
        manager->setMuteMic(false);
        const auto published = srs->waitForStream(
            [&](const SrsStandin::StreamInfo& s) {
                return s.kind == QLatin1String("publish") && !seen.count(s.id) && s.iceState == "connected";
            },
            testsupport::waitBound(15000));
        if (published)
            seen.insert(published->id);
        return published ? std::optional<int>(published->id) : std::nullopt;
    }

    std::optional<SrsStandin::TrackInfo> audioOf(int id) const
    {
        for (const auto& s : srs->streams())
            if (s.kind == QLatin1String("publish") && s.id == id)
                for (const auto& t : s.tracks)
                    if (t.kind == QLatin1String("audio"))
                        return t;
        return std::nullopt;
    }

    // The server's readings, one a second: from the `settle`-th on, the
    // `seconds - settle + 1` seconds that brought most of their packets
    // carry `hz` alone. A second a starved machine sent too little of
    // (its tone broken up) is not judged and is read again, up to as many
    // seconds more, times the machine's measured slowness; sound that stops
    // for that long fails. A burst that brings seconds held back is not the
    // first judged.
    ::testing::AssertionResult heldAlone(int id, double hz, int seconds, int settle = 1)
    {
        auto before = audioOf(id);
        if (!before)
            return ::testing::AssertionFailure() << "no audio track of publish " << id;
        QStringList readings;
        bool held = true;
        const int wanted = seconds - settle + 1;
        int judged = 0;
        const int patience = testsupport::waitBound(2 * seconds * 1000) / 1000;
        for (int second = 1; second <= patience && judged < wanted; ++second) {
            QTest::qWait(1000);
            const auto now = audioOf(id);
            if (!now)
                return ::testing::AssertionFailure() << "no audio track of publish " << id;
            readings << QStringLiteral("%1 Hz %2 dBFS +%3").arg(now->toneHz).arg(now->levelDb, 0, 'f', 1).arg(
                            now->packets - before->packets);
            // 50 packets a second. A second a loaded machine held some back
            // from reads its tone off (44 packets of an 880 Hz tone: 907.5 Hz,
            // the next second 4): only a second with nearly all is judged.
            // The first judged one brings no more than a second's worth
            // either: a burst (76 packets) carries sound held back from
            // before, the old microphone's too.
            const int packets = int(now->packets - before->packets);
            if (second >= settle && packets >= 48 && (judged > 0 || packets <= 56)) {
                held = held && std::abs(now->toneHz - hz) <= 20 && now->levelDb > -40;
                ++judged;
            }
            before = now;
        }
        if (held && judged == wanted)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "wanted " << hz << " Hz alone from second " << settle
                                             << "; heard: " << readings.join(QStringLiteral(", ")).toStdString();
    }

    std::uint32_t microphoneNamed(const std::string& name)
    {
        for (const auto& d : rtc::AudioDeviceModule::shared().captureDevices())
            if (d.name == name)
                return d.id;
        return 0;
    }

    // As the device menu's choice reaches the engine: the process's choice,
    // then the meeting's publish.
    void choose(std::uint32_t id)
    {
        AudioDeviceChoice().chooseMicrophone(id);
        manager->setMicrophoneIndex(id);
    }

    std::set<int> seen; // publishes joined before
};

} // namespace

// Chosen while the far end is heard, a microphone's tone reaches the
// server alone and clean within seconds, each time: the echo canceller,
// started anew with each microphone, took the new one for an echo of the
// far end and sent comfort noise instead (loaded machine: 3 choices of 8).
TEST_F(MicrophoneChoiceTest, AMicrophoneChosenWhileTheFarEndIsHeardIsTheOneTheServerHears)
{
    ToneWriter headset(testsupport::pipePath(QStringLiteral("headset")), kFirstHz);
    ToneWriter micD(testsupport::pipePath(QStringLiteral("micd")), kChosenHz);
    ASSERT_TRUE(headset.isOpen() && micD.isOpen());
    const std::uint32_t first = microphoneNamed("headset");
    const std::uint32_t chosen = microphoneNamed("micd");
    ASSERT_TRUE(first && chosen);
    choose(first);
    const auto id = join();
    ASSERT_TRUE(id) << "publish not connected";
    // The echo canceller has heard the far end for a few seconds, as when a
    // member looks for the microphone menu after joining.
    ASSERT_TRUE(heldAlone(*id, kFirstHz, 5));
    for (int choice = 1; choice <= 4; ++choice) {
        SCOPED_TRACE(choice);
        const bool toChosen = choice % 2 == 1;
        choose(toChosen ? chosen : first);
        // Judged over the seconds after the change: a steady tone, unlike a
        // voice, is what the voice processing learns to take for noise.
        EXPECT_TRUE(heldAlone(*id, toChosen ? kChosenHz : kFirstHz, 5, 2));
    }
    manager->leave();
}

// A microphone that opens but hands on nothing (its tone program stopped:
// the pipe stays empty) is opened again after five seconds, and failed as
// one that broke, its owners told, when it still gives nothing fifteen
// seconds later; a working one chosen then captures again. One that gives
// samples again once it was opened again (a sound server a busy machine
// held up) goes on untold. Before, nothing was told and the far end heard
// silence; then a server held up for five seconds turned the microphone
// off, and on a machine loaded from all sides one held up for ten.
TEST_F(MicrophoneChoiceTest, AMicrophoneThatGivesNoSamplesIsOpenedAgainThenFailsAndIsTold)
{
    auto& adm = rtc::AudioDeviceModule::shared();
    const std::uint32_t silent = microphoneNamed("micd");
    const std::uint32_t working = microphoneNamed("headset");
    ASSERT_TRUE(silent && working);
    std::mutex mutex;
    std::vector<std::string> failed;
    const int listener = adm.addCaptureFailureListener([&](const std::string& device) {
        std::lock_guard lock(mutex);
        failed.push_back(device);
    });
    const auto told = [&] {
        std::lock_guard lock(mutex);
        return failed;
    };
    std::atomic<int> blocks{0};
    adm.setMicrophone(silent);
    const int sink = adm.addCaptureSink(true, [&](const std::int16_t*, std::size_t) { ++blocks; });
    // The module outlives the test: a failed assertion must not leave it
    // calling into this frame's locals.
    const auto removeCallbacks = qScopeGuard([&] {
        adm.removeCaptureSink(sink);
        adm.removeCaptureFailureListener(listener);
    });
    ASSERT_TRUE(adm.isCapturing());
    // The clock moves a second at a time while the capture runs for real.
    const auto pass = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            QTest::qWait(100);
            clock.advance(rt::Millis(1000));
        }
    };
    pass(4);
    EXPECT_TRUE(adm.isCapturing()) << "failed before five seconds without samples";
    pass(3);
    QTest::qWait(300);
    EXPECT_TRUE(adm.isCapturing()) << "failed at the first five seconds without samples";
    EXPECT_TRUE(told().empty());
    pass(10);
    QTest::qWait(300);
    EXPECT_TRUE(adm.isCapturing()) << "failed ten seconds after it was opened again";
    EXPECT_TRUE(told().empty());
    pass(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told().empty(); }, testsupport::waitBound(5000)))
        << "a capture without samples, opened again, was not told";
    EXPECT_EQ(told(), std::vector<std::string>{"micd"});
    EXPECT_FALSE(adm.isCapturing());

    // A working microphone chosen: it captures and stays.
    ToneWriter headset(testsupport::pipePath(QStringLiteral("headset")), kFirstHz);
    ASSERT_TRUE(headset.isOpen());
    adm.setMicrophone(working);
    ASSERT_TRUE(adm.isCapturing());
    int before = blocks.load();
    pass(8);
    EXPECT_GT(blocks.load(), before + 50);
    EXPECT_TRUE(adm.isCapturing());
    EXPECT_EQ(told().size(), 1u);

    // The silent one again: opened again after five seconds, and its samples
    // coming then keep it, untold.
    adm.setMicrophone(silent);
    ASSERT_TRUE(adm.isCapturing());
    pass(7);
    QTest::qWait(300);
    ASSERT_TRUE(adm.isCapturing());
    ToneWriter late(testsupport::pipePath(QStringLiteral("micd")), kChosenHz);
    ASSERT_TRUE(late.isOpen());
    before = blocks.load();
    pass(12);
    EXPECT_GT(blocks.load(), before + 50);
    EXPECT_TRUE(adm.isCapturing());
    EXPECT_EQ(told().size(), 1u) << "a microphone whose samples came again was told as failed";
}

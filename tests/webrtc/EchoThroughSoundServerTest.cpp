// The capture's echo canceller as a user meets it: on a private sound server
// the audio module plays the far end's speech at the loudspeaker (a null
// sink) and captures the microphone (the monitor of another), into which
// the near end's speech is played and, for a room without a headset, the
// loudspeaker comes back through a loopback module at a set level and room
// delay (which may change mid-call: the loopback loaded again at another).
// Speech from espeak-ng at both ends, in turns and at once; what the
// capture hands on is judged in dB: the far voice coming back under what
// the loudspeaker played, the near voice's level and its frames cut while
// both talk.

#include "support/EchoTurns.h"
#include "support/PulseServerEnvironment.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <cstddef>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

namespace {

testsupport::PulseServerEnvironment* const kSoundServer =
    static_cast<testsupport::PulseServerEnvironment*>(::testing::AddGlobalTestEnvironment(
        new testsupport::PulseServerEnvironment([] {
            return QStringList{
                QStringLiteral("module-null-sink sink_name=loudspeaker"),
                QStringLiteral("module-null-sink sink_name=mic_feed"),
                QStringLiteral("module-remap-source master=mic_feed.monitor source_name=mic"),
            };
        })));

QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(testsupport::waitBound(10000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The loudspeaker heard in the microphone after `ms` at `gain`; what
// unloads it.
class RoomLoop {
public:
    RoomLoop(double gain, int ms)
    {
        module_ = pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                         QStringLiteral("source=loudspeaker.monitor"), QStringLiteral("sink=mic_feed"),
                         QStringLiteral("latency_msec=%1").arg(ms), QStringLiteral("source_dont_move=true"),
                         QStringLiteral("sink_dont_move=true")});
        // Its sink input takes the level (a share of full scale, linear).
        const bool found = QTest::qWaitFor(
            [&] {
                QString input;
                for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}).split('\n')) {
                    const QString l = line.trimmed();
                    if (l.startsWith(QStringLiteral("Sink Input #")))
                        input = l.mid(12);
                    else if (l == QStringLiteral("Owner Module: ") + module_) {
                        pactl({QStringLiteral("set-sink-input-volume"), input, QString::number(gain)});
                        return true;
                    }
                }
                return false;
            },
            testsupport::waitBound(5000));
        EXPECT_TRUE(found) << "no sink input of the loopback module " << module_.toStdString();
    }
    ~RoomLoop() { pactl({QStringLiteral("unload-module"), module_}); }

private:
    QString module_;
};

// The loudspeaker heard at `gain` (of full scale) after `ms`, and from the
// second turn on (as the far end starts talking) after `laterMs` if set; the
// far voice coming back at least `leastUnder` dB under what was played from
// turn `judgedFrom` on.
struct Room {
    double gain;
    int ms;
    double leastUnder;
    int judgedFrom = 0;
    std::optional<int> laterMs = std::nullopt;
};

struct Case {
    const char* name;
    std::optional<Room> room; // none: a headset
};

// Turns of each case: the far voice judged from 5 s after it starts
// talking, the near voice throughout.
constexpr int kTurns = 2;

using testsupport::echoturns::Reading;

class EchoThroughSoundServer : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(EchoThroughSoundServer, TakesTheFarVoiceOffAndLeavesTheNearVoice)
{
    if (!kSoundServer->server())
        GTEST_SKIP() << "no sound server";
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "no espeak-ng";
    const Case& c = GetParam();
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("loudspeaker")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});

    std::optional<RoomLoop> loop;
    if (c.room)
        loop.emplace(c.room->gain, c.room->ms);
    std::function<void(int)> moveRoom;
    if (c.room && c.room->laterMs)
        moveRoom = [&](int turn) {
            if (turn != 1)
                return;
            loop.reset();
            loop.emplace(c.room->gain, *c.room->laterMs);
        };

    const testsupport::echoturns::Run run = testsupport::echoturns::talk("mic_feed", kTurns, moveRoom);
    ASSERT_TRUE(run.error.empty()) << run.error;
    ASSERT_EQ(run.turns.size(), std::size_t(kTurns));
    for (std::size_t turnIndex = 0; turnIndex < run.turns.size(); ++turnIndex) {
        const Reading& r = run.turns[turnIndex];
        SCOPED_TRACE(::testing::Message() << r);
        std::cout << c.name << ": " << r << std::endl;
        if (c.room && int(turnIndex) >= c.room->judgedFrom) {
            EXPECT_GE(r.farUnderPlayed, c.room->leastUnder);
        }
        EXPECT_NEAR(r.nearDoubleTalkDb, 0.0, 3.0);
        EXPECT_LE(r.nearCut, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Capture, EchoThroughSoundServer,
    ::testing::Values(Case{"Headset", std::nullopt}, Case{"QuietRoom", Room{0.1, 1, 40}},
                      Case{"LoudRoom", Room{0.5, 40, 30, 1}}, Case{"FarRoomMovingNearer", Room{0.1, 150, 40, 0, 40}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

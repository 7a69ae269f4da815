// The speaker's stream on a private sound server: what the received streams
// bring plays, also after the server ended the stream or went away and came
// back.

#include "PlayoutTone.h"

#include "webrtc/AudioDeviceModule.h"

#include "support/ManualClock.h"
#include "support/PrivatePulseServer.h"
#include "support/SinkListening.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr double kHz = 600;

// A received stream that brings a tone in real time.
class FarEnd {
public:
    explicit FarEnd(rtc::AudioDeviceModule& adm) : adm_(adm), stream_(adm.openPlayoutStream())
    {
        tone_.emplace(adm, stream_, kHz);
    }
    ~FarEnd()
    {
        tone_.reset();
        adm_.closePlayoutStream(stream_);
    }

private:
    rtc::AudioDeviceModule& adm_;
    const int stream_;
    std::optional<webrtctest::PlayoutTone> tone_;
};

testsupport::Heard heard;

bool plays()
{
    heard = testsupport::listenToSink(QStringLiteral("speaker"), 600, 0.2f);
    // Counted in 10 ms blocks: a tone reads within one crossing pair (50 Hz).
    return heard.soundingShare > 0.8 && std::abs(heard.frequency - kHz) <= 60;
}

QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// A server that ends the stream (killed, as a restarting sound server or
// a mixer tool does) or goes away and comes back: the far end is played
// again without the stream being opened anew. Before, the speaker stayed
// silent until every received stream had closed, the meeting or call over.
TEST(AudioPlayout, PlaysAgainAfterTheSoundServerEndedTheStreamOrWentAwayAndCameBack)
{
    if (!testsupport::PrivatePulseServer::available() ||
        QStandardPaths::findExecutable(QStringLiteral("parecord")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        GTEST_SKIP() << "no pulseaudio";
    testsupport::PrivatePulseServer server({QStringLiteral("module-null-sink sink_name=speaker")});
    ASSERT_TRUE(server.start()) << server.logText().toStdString();
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.server().toUtf8());
    testsupport::ManualClock clock;
    auto& adm = rtc::AudioDeviceModule::shared();
    const auto mode = adm.mode();
    adm.setMode(rtc::AudioDeviceModule::Mode::Devices);
    {
        FarEnd farEnd(adm);
        ASSERT_TRUE(QTest::qWaitFor(plays, testsupport::waitBound(10000)))
            << "not played: " << heard.soundingShare << " sounding at " << heard.frequency << " Hz";

        // The stream ended by the server: started again at once.
        const QString input = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                                  .section('\t', 0, 0);
        ASSERT_FALSE(input.isEmpty());
        pactl({QStringLiteral("kill-sink-input"), input});
        EXPECT_TRUE(QTest::qWaitFor(plays, testsupport::waitBound(10000)))
            << "not played again after the server ended the stream: " << heard.soundingShare << " sounding at "
            << heard.frequency << " Hz";

        // The server away: tried again after two seconds, then four, while
        // it does not answer; played once it does.
        server.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, testsupport::waitBound(10000)))
            << "no new try while the server is away";
        EXPECT_EQ(clock.pendingDelays(), std::vector<rt::Millis>{rt::Millis(2000)});
        clock.advance(rt::Millis(2000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingDelays() == std::vector<rt::Millis>{rt::Millis(4000)}; },
                                    testsupport::waitBound(10000)))
            << "the second try is not later than the first";
        ASSERT_TRUE(server.start()) << server.logText().toStdString();
        EXPECT_FALSE(plays()) << "played before the next try";
        clock.advance(rt::Millis(4000));
        EXPECT_TRUE(QTest::qWaitFor(plays, testsupport::waitBound(10000)))
            << "not played again after the server came back: " << heard.soundingShare << " sounding at "
            << heard.frequency << " Hz";
    }
    // Nothing tried once nothing plays.
    EXPECT_EQ(clock.pendingCount(), 0);
    adm.setMode(mode);
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

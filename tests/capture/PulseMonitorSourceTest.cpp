#include "capture/AudioPipeline.h"
#include "capture/PulseMonitorSource.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A private sound server with one null sink ("share_sink", the default) and
// its socket in a runtime folder of its own.
class PrivatePulseServer {
public:
    bool start()
    {
        if (!dir_.isValid())
            return false;
        runtime_ = dir_.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime_);
        QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = runtime_ + QStringLiteral("/pa.sock");
        const QStringList args{
            QStringLiteral("-n"),
            QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--disable-shm=yes"),
            QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=share_sink rate=48000 channels=2"),
            QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket_),
        };
        if (!process_.start(QStringLiteral("pulseaudio"), args, dir_.path() + QStringLiteral("/pulseaudio.log"),
                            environment()))
            return false;
        for (int i = 0; i < 100 && !QFileInfo::exists(socket_); ++i)
            QTest::qWait(50);
        return QFileInfo::exists(socket_);
    }

    QString server() const { return QStringLiteral("unix:") + socket_; }
    QStringList environment() const
    {
        return {QStringLiteral("XDG_RUNTIME_DIR=") + runtime_, QStringLiteral("HOME=") + dir_.path(),
                QStringLiteral("PULSE_SERVER=") + server()};
    }
    QString logText() const
    {
        QFile log(dir_.path() + QStringLiteral("/pulseaudio.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    void stop() { process_.stop(); }

private:
    QTemporaryDir dir_;
    QString runtime_;
    QString socket_;
    testsupport::ChildProcess process_;
};

int16_t peakOf(const QByteArray& packet)
{
    int16_t peak = 0;
    for (qsizetype i = 0; i + 1 < packet.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, packet.constData() + i, sizeof sample);
        peak = std::max<int16_t>(peak, sample == INT16_MIN ? INT16_MAX : int16_t(std::abs(sample)));
    }
    return peak;
}

class PulseMonitorSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty())
            GTEST_SKIP() << "pulseaudio or gst-launch-1.0 is not installed (scripts/setup)";
        ASSERT_TRUE(server.start()) << server.logText().toStdString();
    }

    PrivatePulseServer server;
};

// A tone played to the default sink reaches the pipeline as full packets
// that are not silent.
TEST_F(PulseMonitorSourceTest, ToneOnTheDefaultSinkReachesThePipeline)
{
    int packets = 0;
    int loudPackets = 0;
    auto pipeline = AudioPipeline::create([&](const QByteArray& packet, int32_t frames, int32_t channels, int32_t rate) {
        EXPECT_EQ(packet.size(), 1920);
        EXPECT_EQ((std::tuple{frames, channels, rate}), (std::tuple{480, 2, 48000}));
        ++packets;
        if (peakOf(packet) > 4000)
            ++loudPackets;
    });

    PulseMonitorSource source(server.server());
    QString error;
    ASSERT_TRUE(source.start([pipeline](const PcmBuffer& buffer) { pipeline->process(buffer); }, &error))
        << error.toStdString();
    EXPECT_TRUE(source.isRunning());
    QString again;
    EXPECT_FALSE(source.start([](const PcmBuffer&) {}, &again));

    testsupport::ChildProcess tone;
    ASSERT_TRUE(tone.start(QStringLiteral("gst-launch-1.0"),
                           {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("is-live=true"),
                            QStringLiteral("wave=sine"), QStringLiteral("freq=440"), QStringLiteral("volume=0.5"),
                            QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"),
                            QStringLiteral("pulsesink"), QStringLiteral("device=share_sink")},
                           {}, server.environment()));
    QTRY_VERIFY_WITH_TIMEOUT(loudPackets >= 10, 15000);
    EXPECT_GE(packets, loudPackets);

    tone.stop();
    source.stop();
    EXPECT_FALSE(source.isRunning());
    pipeline->waitForQueuedWork();
    QCoreApplication::processEvents();
    const int afterStop = packets;
    QTest::qWait(50);
    EXPECT_EQ(packets, afterStop);
}

// The server going away ends the reading without a hang; a missing server is
// an error at start.
TEST_F(PulseMonitorSourceTest, ServerLossEndsReadingAndNoServerFailsToStart)
{
    PulseMonitorSource source(server.server());
    ASSERT_TRUE(source.start([](const PcmBuffer&) {}));
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!source.isRunning(), 10000);
    // A new start tries the server again rather than refusing as running.
    QString restartError;
    EXPECT_FALSE(source.start([](const PcmBuffer&) {}, &restartError));
    EXPECT_FALSE(restartError.isEmpty());
    EXPECT_NE(restartError, QStringLiteral("already running"));
    source.stop();

    PulseMonitorSource nowhere(QStringLiteral("unix:") + QDir::tempPath() + QStringLiteral("/no-such-socket"));
    QString error;
    EXPECT_FALSE(nowhere.start([](const PcmBuffer&) {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(nowhere.isRunning());
}

} // namespace

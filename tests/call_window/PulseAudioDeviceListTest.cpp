#include "core/PulseAudioDeviceList.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A private sound server: two null sinks (the first is the default) and one
// null source, on a socket of its own.
class DeviceListPulseServer {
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
            QStringLiteral("module-null-sink sink_name=sink_a"),
            QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=sink_b"),
            QStringLiteral("-L"),
            QStringLiteral("module-null-source source_name=mic_a"),
            QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket_),
        };
        const QStringList env{QStringLiteral("XDG_RUNTIME_DIR=") + runtime_, QStringLiteral("HOME=") + dir_.path()};
        if (!process_.start(QStringLiteral("pulseaudio"), args, dir_.path() + QStringLiteral("/pulseaudio.log"), env))
            return false;
        for (int i = 0; i < 100 && !QFileInfo::exists(socket_); ++i)
            QTest::qWait(50);
        return QFileInfo::exists(socket_);
    }
    QByteArray server() const { return (QStringLiteral("unix:") + socket_).toUtf8(); }

private:
    QTemporaryDir dir_;
    QString runtime_;
    QString socket_;
    testsupport::ChildProcess process_;
};

QStringList uids(const std::vector<AudioDevice>& devices)
{
    QStringList out;
    for (const auto& d : devices)
        out << d.uid;
    return out;
}

} // namespace

TEST(PulseAudioDeviceList, ListsDevicesWithoutMonitorsAndSetsDefaults)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup)";
    DeviceListPulseServer server;
    ASSERT_TRUE(server.start());
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.server());
    PulseAudioDeviceList list;
    EXPECT_EQ(uids(list.outputDevices()), QStringList({"sink_a", "sink_b"}));
    EXPECT_EQ(uids(list.inputDevices()), QStringList({"mic_a"}));
    ASSERT_TRUE(list.defaultOutputDevice());
    EXPECT_EQ(list.defaultOutputDevice()->uid, QStringLiteral("sink_a"));
    EXPECT_EQ(list.defaultInputDevice()->uid, QStringLiteral("mic_a"));

    const AudioDevice b = list.outputDevices().at(1);
    EXPECT_TRUE(list.setDefaultOutputDevice(b));
    EXPECT_EQ(list.defaultOutputDevice()->uid, QStringLiteral("sink_b"));
    EXPECT_FALSE(list.setDefaultInputDevice(AudioDevice{99, QStringLiteral("no_such_source"), QString()}));
    EXPECT_EQ(list.defaultInputDevice()->uid, QStringLiteral("mic_a"));

    // No server: nothing listed, nothing the default, no hang.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pa.sock");
    EXPECT_TRUE(list.outputDevices().empty());
    EXPECT_FALSE(list.defaultInputDevice());
    EXPECT_FALSE(list.setDefaultOutputDevice(b));
    if (saved.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

TEST(PulseAudioDeviceList, MonitorSourcesAreLeftOut)
{
    EXPECT_TRUE(PulseAudioDeviceList::isMonitorSource("sink_a.monitor", false));
    EXPECT_TRUE(PulseAudioDeviceList::isMonitorSource("loopback", true));
    EXPECT_FALSE(PulseAudioDeviceList::isMonitorSource("alsa_input.usb", false));
}

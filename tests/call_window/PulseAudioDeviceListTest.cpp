/*
 * Runs a device list against a private PulseAudio server with two null sinks and a null source,
 * then against a socket path that doesn't exist. The list finds its server through PULSE_SERVER,
 * and the same list object is used for both halves, so it has to follow a change made after it was
 * built.
 */
#include "core/PulseAudioDeviceList.h"

#include "support/PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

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
    if (!testsupport::PrivatePulseServer::available())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup)";
    // Two null sinks (the first is the default) and one null source.
    testsupport::PrivatePulseServer server({"module-null-sink sink_name=sink_a", "module-null-sink sink_name=sink_b",
                                            "module-null-source source_name=mic_a"});
    ASSERT_TRUE(server.start()) << server.logText().toStdString();
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.server().toUtf8());
    PulseAudioDeviceList list;
    EXPECT_EQ(uids(list.outputDevices()), QStringList({"sink_a", "sink_b"}));
    // PulseAudio gives a null sink a monitor source of its own, so mic_a alone here shows that the
    // monitors of both sinks were filtered out.
    EXPECT_EQ(uids(list.inputDevices()), QStringList({"mic_a"}));
    ASSERT_TRUE(list.defaultOutputDevice());
    EXPECT_EQ(list.defaultOutputDevice()->uid, QStringLiteral("sink_a"));
    EXPECT_EQ(list.defaultInputDevice()->uid, QStringLiteral("mic_a"));

    const AudioDevice b = list.outputDevices().at(1);
    EXPECT_TRUE(list.setDefaultOutputDevice(b));
    EXPECT_EQ(list.defaultOutputDevice()->uid, QStringLiteral("sink_b"));
    // A source the server doesn't have is refused, and the old default has to survive the attempt.
    EXPECT_FALSE(list.setDefaultInputDevice(AudioDevice{99, QStringLiteral("no_such_source"), QString()}));
    EXPECT_EQ(list.defaultInputDevice()->uid, QStringLiteral("mic_a"));

    // No server: nothing listed, nothing the default, no hang.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pa.sock");
    EXPECT_TRUE(list.outputDevices().empty());
    EXPECT_FALSE(list.defaultInputDevice());
    EXPECT_FALSE(list.setDefaultOutputDevice(b));
    // qgetenv returns an empty array for an unset variable too, so an empty value is put back as
    // unset.
    if (saved.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

TEST(PulseAudioDeviceList, MonitorSourcesAreLeftOut)
{
    // The name suffix or the flag is enough by itself.
    EXPECT_TRUE(PulseAudioDeviceList::isMonitorSource("sink_a.monitor", false));
    EXPECT_TRUE(PulseAudioDeviceList::isMonitorSource("loopback", true));
    EXPECT_FALSE(PulseAudioDeviceList::isMonitorSource("alsa_input.usb", false));
}

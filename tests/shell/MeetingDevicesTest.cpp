// A microphone plugged in during a meeting, on a private sound server: the
// application's device watch (as the start-up installs it) tells the meeting
// page, whose device menu lists the new microphone within two seconds, and
// unmuting then opens it. Unplugged, it leaves the menu again. One server
// serves the whole process: the media engine keeps its first connection.

#include "core/AudioDevicesManager.h"
#include "kit/FlatButton.h"
#include "meeting_controller/ConferenceController.h"
#include "meeting_window/DeviceItem.h"
#include "rtc/FakeRtcManagers.h"
#include "rtc/RTCClient.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "shell/wiring/AppCallUi.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeXmppClient.h"
#include "support/PulseServerEnvironment.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

namespace {

// A speaker only: its monitor is no microphone.
testsupport::PulseServerEnvironment* const kSoundServer =
    static_cast<testsupport::PulseServerEnvironment*>(::testing::AddGlobalTestEnvironment(
        new testsupport::PulseServerEnvironment([] { return QStringList{QStringLiteral("module-null-sink sink_name=speaker")}; })));

QString meetingPactl(const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : kSoundServer->server()->environment())
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), arguments);
    if (!p.waitForFinished(testsupport::waitBound(5000)) || p.exitCode() != 0) {
        ADD_FAILURE() << "pactl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The microphone rows of the page's audio device menu.
QStringList microphoneRows(const ConferenceController& page)
{
    QStringList names;
    for (const DeviceItem& row : page.audioDeviceItems())
        if (row.type == PopoverType::mic && !row.isTitle)
            names << row.name;
    return names;
}

} // namespace

TEST(MeetingDevices, AMicrophonePluggedInDuringTheMeetingIsListedAndOpens)
{
    if (!kSoundServer->server())
        GTEST_SKIP() << "no PulseAudio server to run privately";
    // As the application's start-up does.
    AudioDevicesManager::shared().addDeviceListener();

    auto log = std::make_shared<testsupport::CallLog>();
    auto room = std::make_shared<rtctest::FakeRtcRoomManager>(log);
    room->roomModuleValue = std::make_shared<XmppJoinRoomItem>();
    auto client = RTCClient::create({std::make_shared<rtctest::FakeRtcManager>(log), room,
                                     std::make_shared<testsupport::FakeXmppClient>(log),
                                     [] { return std::optional<QString>(QStringLiteral("1.0")); }});
    testsupport::FakeAlertPresenter alerts;
    AppCallUi::Hooks hooks;
    hooks.alerts = &alerts;
    AppCallUi ui([client] { return client; }, hooks);
    ui.installConferenceController();
    ConferenceController* page = ui.meetingPage();
    ASSERT_TRUE(page);
    // Only the speaker's monitor: no microphone, and the meeting's is closed.
    EXPECT_EQ(microphoneRows(*page), QStringList());
    EXPECT_TRUE(page->banMic());

    static int plugged = 0;
    const QString name = QStringLiteral("Plugged%1").arg(++plugged);
    const QString module = meetingPactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                         QStringLiteral("source_name=plugged%1").arg(plugged),
                                         QStringLiteral("description=%1").arg(name)});
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return microphoneRows(*page) == QStringList{name}; }, testsupport::waitBound(2000)))
        << microphoneRows(*page).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(page->inputDevice.has_value());

    // Unmute opens it: no "no microphone" notice.
    page->btnMic->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->banMic(); }, testsupport::waitBound(2000)));
    EXPECT_EQ(alerts.calls(), QStringList());

    // Unplugged: the menu has no microphone again and the meeting's is closed.
    meetingPactl({QStringLiteral("unload-module"), module});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return microphoneRows(*page).isEmpty() && page->banMic(); },
                                testsupport::waitBound(2000)));
}

// The meeting window joining through the real facade: the meeting manager on
// a signalling stack of its own, a real XMPP server, the simulated service
// and the media-server stand-in.

#include "MeetingOverProsody.h"

#include "../meeting_window/FakeConferencePages.h"

#include "call/RtcManager.h"
#include "core/Settings.h"
#include "data/DBProvider.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceWindowController.h"
#include "rtc/GstRtcMediaEngine.h"
#include "rtc/RTCClient.h"
#include "srs-standin/SrsStandin.h"
#include "support/FakeAlertPresenter.h"
#include "support/WaitBound.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

using namespace meetingtest;

TEST(WindowJoinOverProsody, TheWindowJoinsARoomHandsItOverAndReportsAMissingRoom)
{
    // The encode settings below name H264, so a machine without that codec stops here with a clear
    // failure instead of timing out in the join.
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);

    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    const QString srsPort = QString::number(srs.port());
    ProsodyMeeting m;
    ASSERT_TRUE(m.start(QStringLiteral("8101"), srsPort));
    SimRoom room;
    room.roomId = QStringLiteral("7001");
    room.roomName = QStringLiteral("Weekly");
    room.host = QStringLiteral("8102");
    // Only 7001 is registered. The second join asks for 7999, and its absence here is what makes
    // that join fail.
    m.sim->setRoom(room);
    // These sizes are set on m.env, which is why that environment has to be put back on the
    // manager after the facade is created.
    m.env->conference.encodeSend = {AcvValue(320, 180, 300, 15, "H264")};
    m.env->conference.colLocalEnlarge = AcvValue(320, 180, 300, 15, "H264");
    rtc::RtcConfiguration loopback;
    loopback.localAddresses = {"127.0.0.1"};
    RtcRoomManager::Collaborators c;
    c.engine = std::make_shared<GstRtcMediaEngine>(rtc::FactoryOptions{}, loopback);
    c.capture = std::make_shared<FakeCapture>();
    ASSERT_TRUE(m.logIn(std::move(c)));

    // The real facade over the logged-in stack, with the real meeting manager.
    auto p2p = RtcManager::create({std::make_shared<GstRtcMediaEngine>(rtc::FactoryOptions{}, loopback),
                                   std::make_shared<FakeCapture>(), nullptr, {}, nullptr, nullptr});
    auto client = RTCClient::create({p2p, m.manager, m.port, [] { return std::optional<QString>("3.1.4"); }});
    // The facade made itself the managers' environment; the test keeps the media sizes.
    m.manager->setEnvironment(m.env);

    // This must be the number the meeting was started with, since the stream awaited below is
    // named by room and own number, 7001/8101.
    Settings::setOwnNumber(QStringLiteral("8101"));
    QTemporaryDir dir;
    DBProvider db(dir.filePath("records.sqlite"));
    db.createCallRecordTableIfNeeded();
    testsupport::FakeAlertPresenter alerts;
    ConferenceWindowController window(*client);
    window.alerts = &alerts;
    window.records = &db;
    window.isMultiShare = [] { return false; };
    window.effectiveNickName = [] { return QStringLiteral("Ann"); };
    auto page = std::make_shared<mwtest::FakeMeetingPage>();
    window.setMeetingPage(page);
    window.callType = CallType::join_room;
    window.roomNum = QStringLiteral("7001");
    window.roomCall(false, false, false);
    // Checked before any event runs, so the progress alert must come from roomCall itself. With no
    // calls recorded, value(0) gives an empty string and the check fails without crashing.
    EXPECT_EQ(alerts.calls().value(0), "progress " + l10n::text("joining_meeting"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->calls.contains("joinSuccess 0 0 0"); }, 15000))
        << page->calls.join("; ").toStdString();
    EXPECT_TRUE(page->calls.contains("room 7001 "));
    EXPECT_FALSE(alerts.progressShowing());
    EXPECT_TRUE(alerts.tips().empty());
    EXPECT_FALSE(window.connectTimer.isActive());
    EXPECT_FALSE(client->hasNoRoomNumber());
    EXPECT_TRUE(srs.waitForStream(QStringLiteral("7001/8101"), QStringLiteral("publish"),
                                  QStringLiteral("connected"), testsupport::waitBound(10000)));

    // Leaving, then a room that does not exist: the alert, then a record on confirmation.
    client->sendRoomCommand(RTCRoomCommandType(RTCRoomCommandTypeCases::leave{}));
    // The second join may start only after the client has let go of 7001.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->hasNoRoomNumber(); }, 10000));
    page = std::make_shared<mwtest::FakeMeetingPage>();
    window.setMeetingPage(page);
    window.callType = CallType::join_room;
    window.roomNum = QStringLiteral("7999");
    window.roomCall(false, false, false);
    // The tips were empty after the first join, so the first one to appear belongs to 7999.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.tips().empty(); }, 15000));
    EXPECT_EQ(alerts.tips().back().info, l10n::text("create_meeting_error04"));
    ASSERT_TRUE(alerts.answer(AlertClickType::confirm));
    const auto records = db.queryAllRoomRecord();
    // The database began empty in the temporary directory, so a count of one also shows that the
    // successful join left no room record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number, "7999");
    EXPECT_FALSE(window.hasContent());

    m.manager->removeXmppCallbacks();
    Settings::setOwnNumber(std::nullopt);
    m.sim->stop();
    srs.stop();
}

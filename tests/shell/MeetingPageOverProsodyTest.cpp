// Two members of one meeting on a real XMPP server with the simulated
// service and the media-server stand-in: the application's meeting page over
// the real facade, and the host on a signalling client of its own. Room
// commands and chat go both ways and show where the members see them.

#include "../rtc/RealFacade.h"
#include "../signalling/SecondClient.h"

#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "kit/ProgressHUD.h"
#include "l10n/Localizer.h"
#include "meeting_controller/ConferenceController.h"
#include "meeting_panels/MeetingMemberController.h"
#include "rtc/RTCClient.h"
#include "service-sim/ServiceSimulator.h"
#include "shell/wiring/AppCallUi.h"
#include "signalling/JoinRoomRequest.h"
#include "signalling/LeaveRoomRequest.h"
#include "signalling/MemberOperateRequest.h"
#include "signalling/RoomControlRequest.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/Participants.h"
#include "signalling/models/UserReasonItem.h"
#include "srs-standin/SrsStandin.h"
#include "support/FakeAlertPresenter.h"
#include "support/PrivatePulseServer.h"
#include "support/ProsodyServer.h"
#include "support/WaitBound.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/PeerConnectionFactory.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <mutex>

using nlohmann::json;

namespace {

const QString kRoom = QStringLiteral("7001");
const QString kAnn = QStringLiteral("8101");
const QString kBo = QStringLiteral("8102");

// What the host's client hears of the room.
struct HostInbox {
    void record(const QString& line)
    {
        std::lock_guard guard(lock);
        lines << line;
    }
    void clear()
    {
        std::lock_guard guard(lock);
        lines.clear();
    }
    bool has(const QString& line)
    {
        std::lock_guard guard(lock);
        return lines.contains(line);
    }
    QString all()
    {
        std::lock_guard guard(lock);
        return lines.join(QStringLiteral("; "));
    }
    std::mutex lock;
    QStringList lines;
};

// The text toasts shown in `root` and its children.
QStringList toastsIn(const QWidget* root)
{
    QStringList texts;
    if (!root)
        return texts;
    for (const ProgressHUD* hud : root->findChildren<ProgressHUD*>())
        if (hud->textLabel())
            texts << hud->textLabel()->text();
    return texts;
}

} // namespace

TEST(MeetingPageOverProsody, HostCommandsChatAndTheCohostBarReachTheOtherMember)
{
    ASSERT_TRUE(rtc::PeerConnectionFactory::isAvailable(rtc::VideoCodec::H264));
    rtc::AudioDeviceModule::shared().setMode(rtc::AudioDeviceModule::Mode::Test);
    // A microphone, so that the page joins with it open.
    if (!testsupport::PrivatePulseServer::available())
        GTEST_SKIP() << "no PulseAudio server to run privately";
    testsupport::PrivatePulseServer sound(QStringList{QStringLiteral("module-null-sink sink_name=speaker"),
                                                      QStringLiteral("module-null-source source_name=mic")});
    ASSERT_TRUE(sound.start()) << sound.logText().toStdString();
    const QByteArray savedPulse = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", sound.server().toUtf8());

    SrsStandin srs;
    ASSERT_TRUE(srs.start());
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ServiceSimulator::Options options;
    options.password = server.addAccount(QStringLiteral("svc"));
    options.srsPort = QString::number(srs.port());
    const QString annPassword = server.addAccount(kAnn);
    const QString boPassword = server.addAccount(kBo);
    ServiceSimulator sim(options);
    ASSERT_TRUE(sim.start(server.host(), server.port()));
    SimRoom room;
    room.roomId = kRoom;
    room.host = kBo;
    sim.setRoom(room);

    // Bo, the host, is in the meeting first.
    XmppConfiguration config;
    config.domain = server.domain();
    config.serviceJid = sim.jid();
    config.allowPlainOnLoopback = true;
    SecondClient bo(config);
    ASSERT_TRUE(bo.logIn(server.host(), server.port(), kBo, boPassword));
    auto inbox = std::make_shared<HostInbox>();
    bo.respHandler->addRoomStatusOtherReasonCallback(
        QStringLiteral("host"), QStringLiteral("msg_room_status_other"),
        [inbox](bool, const std::shared_ptr<OtherReasonItem>&, const json& extra, SignalErrorRef) {
            inbox->record(QStringLiteral("other %1").arg(extra.value("type", std::uint64_t(0))));
        });
    bo.respHandler->addRoomStatusByUserCallback(
        QStringLiteral("host"), QStringLiteral("msg_room_srs_status"),
        [inbox](bool, const std::shared_ptr<UserReasonItem>& item, const json& extra, SignalErrorRef) {
            if (item && item->participants_chg)
                for (const auto& p : *item->participants_chg)
                    if (p && p->say)
                        inbox->record(QStringLiteral("chat %1 %2").arg(p->number.value_or(QString()), *p->say));
        });
    JoinRoomRequest boJoin;
    boJoin.serverType = 1;
    boJoin.room = kRoom;
    boJoin.qpNumber = kBo;
    ASSERT_TRUE(bo.sendRequest(boJoin));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.room(kRoom)->member(kBo) != nullptr; }, 5000));

    // Ann joins from the application's meeting page, microphone open.
    Settings::setOwnNumber(kAnn);
    RealFacade ann{QString()};
    ASSERT_TRUE(ann.logIn(server.host(), server.port(), server.domain(), sim.jid(), kAnn, annPassword));
    testsupport::FakeAlertPresenter alerts;
    AppCallUi::Hooks hooks;
    hooks.alerts = &alerts;
    auto ui = std::make_unique<AppCallUi>([c = ann.client] { return c; }, hooks);
    CallUi::JoinFields fields;
    fields.callType = CallType::join_room;
    fields.isFromJoin = true;
    fields.roomNum = kRoom;
    ui->openConferencePage(fields);
    ui->roomCall(false, false, false);
    ConferenceController* page = ui->meetingPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.room(kRoom)->member(kAnn) != nullptr; }, 15000));
    ASSERT_TRUE(srs.waitForStream(kRoom + QStringLiteral("/") + kAnn, QStringLiteral("publish"),
                                  QStringLiteral("connected"), testsupport::waitBound(10000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ann.client->roomModule() != nullptr; }, 5000));
    // Media connected: a room muted before then closes the microphone silently.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isConnectSuccess; }, 15000));
    ASSERT_FALSE(page->banMic()) << "the page joined without a microphone";
    const QWidget* window = ui->conferenceWindow();
    // The window's toasts as each one shows: a toast is gone 2 s later.
    auto shownToasts = std::make_shared<QStringList>();
    const auto show = page->windowServices.toast;
    ASSERT_TRUE(show);
    page->windowServices.toast = [shownToasts, window, show](QWidget* view, const QString& key) {
        show(view, key);
        *shownToasts << toastsIn(window);
    };

    // The host mutes everybody: Ann's page closes her microphone and says so,
    // and the service hears that it is closed.
    RoomControlRequest muteAll;
    muteAll.serverType = 1;
    muteAll.room = kRoom;
    muteAll.qpNumber = kBo;
    muteAll.controlType = RoomControlType::disableMic;
    ASSERT_TRUE(bo.sendRequest(muteAll));
    const QString closeMicTips = l10n::text(QStringLiteral("close_mic_tips"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownToasts->contains(closeMicTips); }, 10000))
        << shownToasts->join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(page->banMic());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sim.room(kRoom)->member(kAnn)->record.value("isCloseMic", false); }, 10000));

    // The host makes Ann co-host: the tip, and the member panel's host bar.
    RoomControlRequest cohost;
    cohost.serverType = 1;
    cohost.room = kRoom;
    cohost.qpNumber = kBo;
    cohost.toNumber = kAnn;
    cohost.controlType = RoomControlType::setCohost;
    const auto tipsBefore = alerts.tips().size();
    ASSERT_TRUE(bo.sendRequest(cohost));
    const QString cohostTips = l10n::text(QStringLiteral("set_cohost_tips"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto tips = alerts.tips();
            for (size_t i = tipsBefore; i < tips.size(); ++i)
                if (tips[i].info == cohostTips)
                    return true;
            return false;
        },
        10000)) << alerts.calls().join("; ").toStdString();
    page->showSidePanel(CurrentPage::member);
    ASSERT_TRUE(page->memberVC);
    EXPECT_TRUE(page->memberVC->isHostOrCohost());
    EXPECT_TRUE(page->memberVC->bottomBar->isVisibleTo(page->memberVC));

    // Ann, now co-host, mutes everybody from the host bar: the service takes
    // her command and the host's client hears the room change.
    inbox->clear();
    sim.clearRequests();
    ASSERT_TRUE(page->memberVC->btnCloseMic->isVisibleTo(page->memberVC));
    QTest::mouseClick(page->memberVC->btnCloseMic, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inbox->has(QStringLiteral("other 3")); }, 10000))
        << inbox->all().toStdString();
    EXPECT_TRUE(sim.waitFor(
        [&](const ServiceSimulator::Request& r) { return r.action == "act_disenable_srs_mic" && r.account == kAnn; }, 0));

    // The host writes to everybody: one unread line on Ann's page, whose
    // chat panel is closed.
    page->closeSidePanels();
    ASSERT_EQ(page->unread, 0);
    MemberOperateRequest chat;
    chat.serverType = 1;
    chat.room = kRoom;
    chat.qpNumber = kBo;
    chat.controlType = MemberOperateType::chat;
    chat.say = QStringLiteral("Hello Ann");
    chat.type = QStringLiteral("text");
    ASSERT_TRUE(bo.sendRequest(chat));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->unread == 1; }, 10000)) << page->unread;
    ASSERT_FALSE(page->msgList.empty());
    EXPECT_EQ(page->msgList.back().content, QStringLiteral("Hello Ann"));

    // Ann answers from the quick bar: the host's client hears the line.
    ASSERT_TRUE(page->chatSender);
    page->chatSender(QStringLiteral("Hello Bo"), QStringLiteral("text"), QString(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return inbox->has(QStringLiteral("chat 8101 Hello Bo")); }, 10000))
        << inbox->all().toStdString();

    // Leaving from the page takes Ann out of the room; Bo stays.
    ann.client->sendRoomCommand(RTCRoomCommandType(RTCRoomCommandTypeCases::leave{}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.room(kRoom)->member(kAnn) == nullptr; }, 10000));
    EXPECT_TRUE(sim.room(kRoom)->member(kBo));
    ui.reset();
    QTest::qWait(10);
    ann.logOut();
    EXPECT_TRUE(sim.waitForOffline(kAnn));
    bo.respHandler->removeCallbackFor(QStringLiteral("host"));
    Settings::setOwnNumber(std::nullopt);
    sim.stop();
    srs.stop();
    if (savedPulse.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", savedPulse);
}

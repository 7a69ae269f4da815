// Statistics report, levels, failures and remote view sizes; cloud recording.

#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/StatsReportBuilder.h"
#include "meeting_controller/ControllerImages.h"

#include "FakeMeetingMedia.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"

#include "core/AsyncSocketService.h"
#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "l10n/Localizer.h"
#include "media/RtcRemoteVideoView.h"
#include "meeting_window/MenuListController.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLabel>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <thread>

using testsupport::FakeAlertPresenter;
using testsupport::FakeMeetingMedia;
using testsupport::FakeRtcClient;

namespace {

// Replaces the controller's outward hooks with recorders, so a test can compare what happened and
// in which order. The texts in calls are compared exactly; changing a format here means changing
// the expectations below.
class StatsPage : public ConferenceController {
public:
    using ConferenceController::ConferenceController;
    using ConferenceController::handleRecordChoice;
    struct Sent {
        QString text, number;
    };
    std::vector<Sent> sent;
    // While true, reports end up in sent. The socket test sets it to false so that they take the
    // controller's real route.
    bool recordSends = true;
    QStringList calls;
    // One entry per snapshot handed to the statistics window, holding its row count; an empty
    // snapshot adds a 0.
    std::vector<std::size_t> windowRows;

    // Names the base class explicitly, so the call skips the override below and reaches the real
    // sender whatever recordSends says.
    void send(const QString& text, const QString& number) { ConferenceController::sendMediaStatsReport(text, number); }
    void sendMediaStatsReport(const QString& text, const QString& number) override
    {
        if (recordSends)
            sent.push_back({text, number});
        else
            ConferenceController::sendMediaStatsReport(text, number);
    }
    void setStatisticsWindowInfos(const std::vector<MediaInfo>& infos) override { windowRows.push_back(infos.size()); }
    void setShareBarVoiceLevel(qint32 level) override { calls << QStringLiteral("bar level %1").arg(level); }
    // A null source means that nobody is speaking and is logged as "none".
    void updateDesktopToolSpeaker(const ConferenceViewModelPtr& s) override
    {
        calls << QStringLiteral("tool speaker %1").arg(s ? s->member->number.value_or(QString()) : QStringLiteral("none"));
    }
    void pushSpeakerSignal() override { calls << QStringLiteral("speakerSignal"); }
    void showToast(const QString& key) override { calls << QStringLiteral("toast %1").arg(key); }
    // The thread is compared while the hook runs, so main=1 in the text proves that the call
    // arrived on the application's thread.
    void remoteVideoSizeChanged(const RtcRemoteVideoView&, QSizeF size, const QString& number) override
    {
        calls << QStringLiteral("size %1 %2x%3 main=%4")
                     .arg(number)
                     .arg(size.width())
                     .arg(size.height())
                     .arg(QThread::currentThread() == qApp->thread());
    }
};

// The fixed bitrate 120 and loss 0.5% appear in every expected line below. The number is read as
// UTF-8 because one test passes Chinese text.
MediaInfo record(const char* type, const char* number)
{
    MediaInfo m{QString::fromUtf8(number)};
    m.type = QString::fromLatin1(type);
    m.bps = QStringLiteral("120");
    m.packetLossRate = QStringLiteral("0.5%");
    return m;
}

std::shared_ptr<Participants> member(const QString& number, const QString& name)
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = name;
    p->stType = QStringLiteral("normal");
    return p;
}

// Provides a room hosted by the local user 9000, with fake signalling, media and alerts. Being
// host matters for the recording tests, since a plain member may not steer the recording.
class StatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::setOwnNumber(QStringLiteral("9000"));
        room = std::make_shared<XmppJoinRoomItem>();
        room->roomInfo = std::make_shared<RoomInfo>();
        room->roomInfo->room_status = std::make_shared<Room_status>();
        room->roomInfo->room_status->sessionId = QStringLiteral("s1");
        room->roomInfo->room_status->roomId = QStringLiteral("r1");
        room->roomInfo->room_status->host = QStringLiteral("9000");
        // 100 is also the beginning of 1001. The pair is chosen so that a careless match of a
        // stream number such as 1001x would pick the wrong member.
        room->roomInfo->participants_exist =
            std::vector<std::shared_ptr<Participants>>{member("100", "Hundred"), member("1001", "Thousand")};
        room->myself_info = member("9000", "Me");
        // The fake and the fixture share one room object, so a test that edits room later, for
        // example its host, changes what the page reads.
        rtc.roomModuleValue = room;
        media.outputs = {{1, "sink1", "Speakers"}};
        media.inputs = {{6, "mic1", "Mic"}};
        media.defaultOutput = 1;
        media.defaultInput = 6;
    }
    // The page keeps a pointer to the fixture's alerts, so it must not outlive the test. A
    // returned page has already loaded its view.
    std::unique_ptr<StatsPage> makePage()
    {
        ConferenceController::UserSource users;
        users.cachedUser = [] { return CachedUserSnapshot{QStringLiteral("9000"), QStringLiteral("Me"), {}}; };
        users.effectiveNickName = [] { return QString(); };
        auto page = std::make_unique<StatsPage>(rtc, media, users);
        // Set before viewDidLoad, so the presenter is in place from the start of loading.
        page->environment.alerts = &alerts;
        page->resize(900, 600);
        page->viewDidLoad();
        // Drops whatever loading sent to the media layer, so the tests see only the commands they
        // cause.
        media.commands.clear();
        return page;
    }

    FakeRtcClient rtc;
    FakeMeetingMedia media;
    FakeAlertPresenter alerts;
    std::shared_ptr<XmppJoinRoomItem> room;
};

} // namespace

// The type picks the field list. Type 1 has one field more than type 0, the jitter buffer delay
// before the codec, while types 2 and 3 put the codec before the loss. Each line ends in a
// semicolon, which separates records when lines are joined.
TEST(StatsReportLines, FourFormatsExactly)
{
    MediaInfo a = record("0", "9000");
    a.codecType = 2;
    a.roundTripTime = 12.5;
    EXPECT_EQ(StatsReportBuilder::line(a), QStringLiteral("0,9000,120,0.5%,2,12.500000;"));

    MediaInfo b = record("1", "100");
    b.jitterBufferCurrentDelayMs = 40;
    b.codecType = 2;
    b.roundTripTime = 0.25;
    EXPECT_EQ(StatsReportBuilder::line(b), QStringLiteral("1,100,120,0.5%,40,2,0.250000;"));

    MediaInfo c = record("2", "9000");
    c.codecType = 0;
    c.resolution = QStringLiteral("1280x720");
    c.framesEncoded = 30;
    c.framesSent = 29;
    // Written as 1.000000: fractional fields always take six decimals, even for whole values. The
    // bitrates 900 and 800 stay plain integers.
    c.roundTripTime = 1;
    c.linkType = QStringLiteral("host");
    c.maxSendDelayMs = 2.5;
    c.maxEncodeTimeMs = 3.25;
    c.targetTotalBitrateBps = 900;
    c.targetMediaBitrateBps = 800;
    c.index = QStringLiteral("h");
    EXPECT_EQ(StatsReportBuilder::line(c),
              QStringLiteral("2,9000,120,0,0.5%,1280x720,30,29,1.000000,host,2.500000,3.250000,900,800,h;"));

    MediaInfo d = record("3", "1001");
    d.codecType = 1;
    d.resolution = QStringLiteral("640x360");
    d.framesRecv = 25;
    d.framesDecode = 24;
    d.roundTripTime = 0;
    d.linkType = QStringLiteral("relay");
    // Becomes 0.125000, whereas the three times that follow in the line are written as the plain
    // integers 7, 8 and 9.
    d.jitterBufferDelay = 0.125;
    d.maxDecodeTimeMs = 7;
    d.maxRenderTimeMs = 8;
    d.rrOrXrRoundTripTimeMs = 9;
    EXPECT_EQ(StatsReportBuilder::line(d),
              QStringLiteral("3,1001,120,1,0.5%,640x360,25,24,0.000000,relay,0.125000,7,8,9;"));
    // Texts are written unchanged, also outside ASCII.
    MediaInfo e = record("0", "本地");
    EXPECT_TRUE(StatsReportBuilder::line(e).startsWith(QStringLiteral("0,本地,")));
}

// A stream number is mapped to the member it belongs to. Both the own number with a suffix and a
// LOCAL name lead to 9000 and "Me"; an unknown number such as 555 keeps its number and its name.
TEST(StatsReportLines, DisplayCopies)
{
    // 100 comes first on purpose: taking the first entry that 1001x begins with would give Hundred
    // instead of Thousand.
    const std::vector<StatsParticipant> people{{"100", "Hundred"}, {"1001", "Thousand"}};
    const struct {
        const char* number;
        const char* shownNumber;
        const char* shownName;
    } cases[] = {
        {"9000_video", "9000", "Me"}, {"LOCAL_audio", "9000", "Me"}, {"1001x", "1001", "Thousand"},
        {"100x", "100", "Hundred"},   {"555", "555", "orig"},
    };
    for (const auto& c : cases) {
        MediaInfo m{QString::fromLatin1(c.number)};
        m.nickName = QStringLiteral("orig");
        const MediaInfo shown = StatsReportBuilder::displayCopy(m, QStringLiteral("9000"), QStringLiteral("Me"), people);
        EXPECT_EQ(shown.number, QString::fromLatin1(c.shownNumber)) << c.number;
        EXPECT_EQ(shown.nickName, QString::fromLatin1(c.shownName)) << c.number;
    }
    // Without a room the record stays as received.
    MediaInfo m{QStringLiteral("1001x")};
    EXPECT_EQ(StatsReportBuilder::displayCopy(m, QStringLiteral("9000"), QString(), std::nullopt).number,
              QStringLiteral("1001x"));
}

// Only snapshots with content are counted, and a report goes out at counts 2 and 12. The
// statistics window is updated for every snapshot, reported or not.
TEST_F(StatsTest, EveryTenthSnapshotFromTheSecondIsReported)
{
    auto page = makePage();
    const std::vector<MediaInfo> snapshot{record("0", "9000"), record("3", "1001x")};
    page->didUpdateMediaStats(snapshot);
    EXPECT_TRUE(page->sent.empty());
    page->didUpdateMediaStats({}); // empty: counts nothing, empties the rows
    EXPECT_TRUE(page->mediaInfos.empty());
    EXPECT_EQ(page->statsCount, 1);
    page->didUpdateMediaStats(snapshot);
    ASSERT_EQ(page->sent.size(), 1u);
    EXPECT_EQ(page->sent[0].number, QStringLiteral("9000"));
    // The report is built from the records as received, so it still says 1001x, while the rows
    // kept for display say 1001.
    EXPECT_EQ(page->sent[0].text, StatsReportBuilder::line(snapshot[0]) + StatsReportBuilder::line(snapshot[1]));
    // Counts 3 to 11 are nine snapshots without a report; the one after the loop is number 12.
    for (int i = 3; i <= 11; ++i)
        page->didUpdateMediaStats(snapshot);
    EXPECT_EQ(page->sent.size(), 1u);
    page->didUpdateMediaStats(snapshot);
    EXPECT_EQ(page->sent.size(), 2u);
    // Thirteen updates: the first, the empty one with 0 rows, the second, nine from the loop and
    // the last.
    EXPECT_EQ(page->windowRows, (std::vector<std::size_t>{2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    ASSERT_EQ(page->mediaInfos.size(), 2u);
    EXPECT_EQ(page->mediaInfos[1].number, QStringLiteral("1001"));
    EXPECT_EQ(page->mediaInfos[1].nickName, QStringLiteral("Thousand"));
}

// One snapshot is split into two reports by number. The own report goes first although a share
// line leads the snapshot, and inside each report the lines keep their order.
TEST_F(StatsTest, ShareStreamLinesGoUnderTheShareNumber)
{
    rtc.shareNumberValue = QStringLiteral("1099000");
    auto page = makePage();
    // Pretends one snapshot was already counted, so the next is the second and is reported at
    // once.
    page->statsCount = 1;
    const std::vector<MediaInfo> snapshot{record("2", "1099000"), record("0", "9000"), record("2", "1099000")};
    page->didUpdateMediaStats(snapshot);
    ASSERT_EQ(page->sent.size(), 2u);
    EXPECT_EQ(page->sent[0].number, QStringLiteral("9000"));
    EXPECT_EQ(page->sent[0].text, StatsReportBuilder::line(snapshot[1]));
    EXPECT_EQ(page->sent[1].number, QStringLiteral("1099000"));
    // Both share lines, none lost.
    EXPECT_EQ(page->sent[1].text, StatsReportBuilder::line(snapshot[0]) + StatsReportBuilder::line(snapshot[2]));
}

TEST_F(StatsTest, LevelsReachSourcesAndNothingWithTheMicrophoneBanned)
{
    auto page = makePage();
    auto own = ConferenceViewModel::make(member("9000", "Me"), {});
    auto other = ConferenceViewModel::make(member("100", "Hundred"), {});
    page->sources = {own, other};
    // The large source is a screen with a number of its own, 109100, yet it must follow the level
    // of member 100.
    page->largeVM = ConferenceViewModel::make(member("109100", "Hundred's screen"), {});

    page->didChangeAudioLevel(40, QString(), QStringLiteral("100"));
    EXPECT_EQ(other->voiceLevel, 40);
    EXPECT_EQ(page->largeVM->voiceLevel, 40);
    EXPECT_EQ(page->calls, (QStringList{"tool speaker 100", "speakerSignal"}));

    page->calls.clear();
    // 777 matches no source: no level changes and the strip is not updated, but the speaker signal
    // still goes out.
    page->didChangeAudioLevel(30, QString(), QStringLiteral("777"));
    EXPECT_EQ(page->calls, QStringList{"speakerSignal"});
    EXPECT_EQ(page->largeVM->voiceLevel, 40);

    page->calls.clear();
    // The local level goes to the signal, the own source and the share bar. 55 is above the 40 of
    // member 100, so the strip now names 9000.
    page->didChangeLocalAudioLevel(55);
    EXPECT_EQ(page->localLevelSignal.value(), 55);
    EXPECT_EQ(own->voiceLevel, 55);
    EXPECT_EQ(page->calls, (QStringList{"bar level 55", "tool speaker 9000", "speakerSignal"}));

    page->calls.clear();
    // With the microphone banned a local level is dropped entirely: the signal keeps 55 and no
    // hook is called.
    page->setBanMic(true);
    page->didChangeLocalAudioLevel(70);
    EXPECT_EQ(page->localLevelSignal.value(), 55);
    EXPECT_TRUE(page->calls.isEmpty());

    // From another thread: the work runs on the main thread.
    page->setBanMic(false);
    std::thread worker([&] {
        page->didChangeLocalAudioLevel(80);
        page->didUpdateMediaStats({record("0", "9000")});
        RtcRemoteVideoView view;
        page->didRemoteVideoViewRoom(view, QSizeF(640, 360), QStringLiteral("100"));
    });
    worker.join();
    // The worker has finished, but its calls are only queued. The value stays 55 until the main
    // event loop runs, which happens in the wait below.
    EXPECT_EQ(page->localLevelSignal.value(), 55);
    // Four calls are expected: three from the local level (bar, strip, speaker signal) and one
    // from the view size. The statistics update logs nothing here and is checked through
    // statsCount.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->calls.size() >= 4; }, 2000));
    EXPECT_EQ(page->localLevelSignal.value(), 80);
    EXPECT_EQ(page->statsCount, 1);
    EXPECT_TRUE(page->calls.contains(QStringLiteral("size 100 640x360 main=1")));
}

// The strip names whoever speaks loudest now: not a member who went quiet
// or whose microphone is closed; nobody once all are quiet.
TEST_F(StatsTest, TheStripNamesTheLoudestSpeakerOrNobody)
{
    auto page = makePage();
    auto own = ConferenceViewModel::make(member("9000", "Me"), {});
    auto ann = ConferenceViewModel::make(member("100", "Ann"), {});
    auto bob = ConferenceViewModel::make(member("200", "Bob"), {});
    page->sources = {own, ann, bob};
    // Keeps the strip updates only and joins them, so the whole sequence can be compared as one
    // text.
    const auto strip = [&] { return page->calls.filter(QStringLiteral("tool speaker")).join(QLatin1Char(';')); };
    page->didChangeAudioLevel(40, QString(), QStringLiteral("100"));
    page->didChangeAudioLevel(60, QString(), QStringLiteral("200"));
    page->didChangeAudioLevel(0, QString(), QStringLiteral("200"));
    page->didChangeLocalAudioLevel(0);
    // Bob's next level, 90, is the highest so far, but his closed microphone rules him out and Ann
    // at 40 stays on the strip.
    bob->member->isCloseMic = true;
    page->didChangeAudioLevel(90, QString(), QStringLiteral("200"));
    // Ann was the last one eligible. Bob still has 90 behind a closed microphone, so the strip
    // must name nobody.
    page->didChangeAudioLevel(0, QString(), QStringLiteral("100"));
    EXPECT_EQ(strip(), "tool speaker 100;tool speaker 200;tool speaker 100;tool speaker 100;tool speaker 100;"
                       "tool speaker none");
}

// A failed audio pull opens a tip that names the member and counts down from 3, while a failed
// push shows only a toast.
TEST_F(StatsTest, StreamFailures)
{
    auto page = makePage();
    // The name contains a Qt placeholder and markup, which must both reach the tip unchanged.
    page->didMediaStreamFailure(RTCMediaStreamFailure::audioPull{QStringLiteral("<b>%1 Bob</b>")});
    page->didMediaStreamFailure(RTCMediaStreamFailure::pushStream{});
    ASSERT_EQ(alerts.tips().size(), 1u);
    const auto tips = alerts.tips()[0];
    EXPECT_EQ(tips.title, l10n::text(QStringLiteral("hint")));
    QString expected = l10n::text(QStringLiteral("play_audio_error"));
    expected.replace(QStringLiteral("%@"), QStringLiteral("<b>%1 Bob</b>"));
    EXPECT_EQ(tips.info, expected);
    // The comparison above would also pass if the translated text had no %@ at all, so the name is
    // looked for separately.
    EXPECT_TRUE(tips.info->contains(QStringLiteral("<b>%1 Bob</b>"))) << "the member is named";
    EXPECT_TRUE(tips.countdown);
    EXPECT_EQ(tips.remain, 3);
    EXPECT_EQ(tips.width, 400);
    EXPECT_EQ(page->calls, QStringList{"toast server_error"});
}

// The real push socket against a loopback line server: both records arrive
// with their own head numbers.
TEST_F(StatsTest, ReportsReachALineServer)
{
    // Port 0 lets the system choose a free port, which is read back once the server listens.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* client = server.nextPendingConnection())
            QObject::connect(client, &QTcpSocket::readyRead, client, [&, client] { received += client->readAll(); });
    });
    // Declared before the page, which holds a plain pointer to it, so the page is destroyed first.
    AsyncSocketService socket;
    socket.configure(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("9000"));
    rtc.shareNumberValue = QStringLiteral("1099000");
    auto page = makePage();
    page->statsSocket = &socket;
    page->recordSends = false;
    page->statsCount = 1;
    page->didUpdateMediaStats({record("0", "9000"), record("2", "1099000")});
    // Three line ends are awaited because the socket sends a line of its own before the two
    // reports. That line is lines[0] and is not checked; the carriage return left by the split is
    // plain whitespace to the JSON parser.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count("\r\n") >= 3; }, 5000));
    const QList<QByteArray> lines = received.split('\n');
    const auto first = nlohmann::json::parse(lines[1].constData());
    const auto second = nlohmann::json::parse(lines[2].constData());
    EXPECT_EQ(first["head"]["number"], "9000");
    EXPECT_EQ(first["head"]["dataType"], "data_12358");
    // The semicolon that ends the report text is cut off before sending.
    EXPECT_EQ(first["body"]["content"], "0,9000,120,0.5%,0,0.000000");
    EXPECT_EQ(first["body"]["sessionid"], "s1");
    EXPECT_EQ(first["body"]["roomsId"], "r1");
    EXPECT_FALSE(first["body"]["createTime"].get<std::string>().empty());
    EXPECT_EQ(second["head"]["number"], "1099000");
    EXPECT_TRUE(second["body"]["content"].get<std::string>().starts_with("2,1099000,"));
    // The second report went out under the share number, but only in its own head: the socket must
    // keep the number it was configured with.
    EXPECT_EQ(socket.number(), QStringLiteral("9000"));

    // An empty text sends nothing; a report after the room is gone still goes,
    // without its identifiers.
    received.clear();
    // Sent before a report that does go out. If the empty text produced a line too, it would
    // arrive first and the count of one below would fail.
    page->send(QString(), QStringLiteral("9000"));
    rtc.roomModuleValue.reset();
    // A lone semicolon is not an empty text, so it is sent, and its content is empty once the
    // semicolon is cut off.
    page->send(QStringLiteral(";"), QStringLiteral("9000"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.endsWith("\r\n"); }, 5000));
    const QList<QByteArray> late = received.trimmed().split('\n');
    ASSERT_EQ(late.size(), 1);
    auto body = nlohmann::json::parse(late[0].constData())["body"];
    EXPECT_FALSE(body["createTime"].get<std::string>().empty());
    // The time differs from run to run, so it is only checked for being present and then removed
    // before the exact comparison.
    body.erase("createTime");
    EXPECT_EQ(body, nlohmann::json({{"content", ""}, {"sessionid", ""}, {"roomsId", ""}}));
}

// The first rows follow the recording state, while the permission title and its two choices stay
// in all states.
TEST_F(StatsTest, RecordMenuRowsPerState)
{
    auto page = makePage();
    // Writes each row as its name, with * for a selected row and # for a title, so a whole menu
    // compares as one list.
    const auto names = [&] {
        QStringList out;
        for (const auto& r : page->recordMenuItems())
            out << r.name + (r.isSel ? "*" : "") + (r.isTitle ? "#" : "");
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"开始录屏", "本地录制权限#", "仅主持人可录制*", "全体成员可录制"}));
    page->recordStatus = RecordStatus::recording;
    EXPECT_EQ(names(), (QStringList{"暂停录屏", "结束录屏", "本地录制权限#", "仅主持人可录制*", "全体成员可录制"}));
    page->recordStatus = RecordStatus::puased;
    DeviceItem forAll;
    forAll.type = PopoverType::forAll;
    // Choosing a permission moves the mark to the other row and sends nothing to the media layer,
    // even while a recording is paused.
    page->handleRecordChoice(forAll);
    EXPECT_EQ(names(), (QStringList{"恢复录屏", "结束录屏", "本地录制权限#", "仅主持人可录制", "全体成员可录制*"}));
    EXPECT_TRUE(media.commands.isEmpty());
    // These rows are actions rather than choices, so they must not be selectable.
    for (const auto& r : page->recordMenuItems())
        if (r.type == PopoverType::puase || r.type == PopoverType::stop || r.type == PopoverType::resume)
            EXPECT_FALSE(r.isSelectable);
}

// Follows one recording through its states. The question before the start is asked until it has
// been confirmed once; each change is checked in the status, the bar and the media commands.
TEST_F(StatsTest, RecordingStartPauseResumeStop)
{
    auto page = makePage();
    page->recordWinMode = QStringLiteral("speaker");
    // Two entries, which the fake reports as the 2 in "startRecord speaker 2".
    page->recordParams = {{QStringLiteral("100"), RTCResolutionType::Large}, {QStringLiteral("1001"), RTCResolutionType::Small}};
    DeviceItem start;
    start.type = PopoverType::start;

    // First start, cancelled: nothing sent, still not recording.
    page->handleRecordChoice(start);
    ASSERT_EQ(alerts.tips().size(), 1u);
    EXPECT_EQ(alerts.tips()[0].title, QStringLiteral("是否开启云录制？"));
    EXPECT_EQ(alerts.tips()[0].confirm, QStringLiteral("开启"));
    EXPECT_FALSE(alerts.tips()[0].countdown);
    EXPECT_EQ(alerts.tips()[0].width, 400);
    alerts.answer(AlertClickType::cancel);
    EXPECT_TRUE(media.commands.isEmpty());
    EXPECT_EQ(page->recordStatus, RecordStatus::unstart);
    EXPECT_TRUE(page->recordView->isHidden());

    // Confirmed: the current mode and members.
    page->handleRecordChoice(start);
    alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(media.commands, QStringList{"startRecord speaker 2"});
    EXPECT_EQ(page->recordStatus, RecordStatus::recording);
    EXPECT_FALSE(page->recordView->isHidden());
    EXPECT_EQ(page->txtRecordStatus->text(), QStringLiteral("录制中"));
    EXPECT_EQ(page->btnRecord->title(), QStringLiteral("结束录制"));

    // The same call pauses and resumes, depending on the status. The button shows what the next
    // press does: the resume icon while paused, the pause icon while recording.
    page->togglePauseRecording();
    EXPECT_EQ(page->recordStatus, RecordStatus::puased);
    EXPECT_EQ(page->txtRecordStatus->text(), QStringLiteral("录制暂停"));
    EXPECT_EQ(page->btnResume->image().toImage(),
              controllerImage(QStringLiteral("icon_record_resume"), QSize(24, 24)).toImage());
    page->togglePauseRecording();
    EXPECT_EQ(page->btnResume->image().toImage(),
              controllerImage(QStringLiteral("icon_record_puase"), QSize(24, 24)).toImage());
    EXPECT_EQ(media.commands, (QStringList{"startRecord speaker 2", "suspend", "recovery"}));

    // A stop from the bar: no notice.
    page->stopRecording();
    EXPECT_EQ(page->recordStatus, RecordStatus::unstart);
    EXPECT_TRUE(page->recordView->isHidden());
    // Still the two questions from the starts, so stopping from the bar has added no tip.
    EXPECT_EQ(alerts.tips().size(), 2u);

    // The next start asks nothing; a stop from the menu tells, counting down 3 s.
    page->handleRecordChoice(start);
    EXPECT_EQ(alerts.tips().size(), 2u);
    DeviceItem stop;
    stop.type = PopoverType::stop;
    page->handleRecordChoice(stop);
    ASSERT_EQ(alerts.tips().size(), 3u);
    EXPECT_EQ(alerts.tips()[2].title, QStringLiteral("云录制已结束"));
    EXPECT_EQ(alerts.tips()[2].info, QStringLiteral("会议结束后，可通过\"个人中心/我的录制\"查看录制文件"));
    EXPECT_TRUE(alerts.tips()[2].countdown);
    EXPECT_EQ(alerts.tips()[2].remain, 3);
    EXPECT_EQ(media.commands.last(), QStringLiteral("stop"));

    // A plain member steers nothing.
    room->roomInfo->room_status->host = QStringLiteral("100");
    // Member 100 is host from here on. The page reads the shared room, so 9000 loses control at
    // once; the log is emptied so that any further command would show.
    media.commands.clear();
    page->handleRecordChoice(start);
    page->togglePauseRecording();
    EXPECT_TRUE(media.commands.isEmpty());
    EXPECT_EQ(page->recordStatus, RecordStatus::unstart);
}

// Runs only when the variable names a folder. It saves pictures for a person to look at and
// compares nothing, so the only thing that can fail is the window not appearing.
TEST_F(StatsTest, RecordScreens)
{
    if (qEnvironmentVariableIsEmpty("ZT_SCREENSHOT_DIR"))
        GTEST_SKIP() << "ZT_SCREENSHOT_DIR not set";
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    const auto save = [&](const QString& name) {
        // Gives the window and its popover time to be painted before the whole screen is captured.
        QTest::qWait(400);
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
    };
    auto page = makePage();
    page->setGeometry(200, 150, 950, 620);
    page->btnRecord->show();
    page->btnRecord->setFixedWidth(60);
    page->viewDidAppear();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->showRecordMenu();
    save("record_menu_unstart");
    page->popover()->close();
    DeviceItem start;
    start.type = PopoverType::start;
    // Skips the question of the first start, so the recording bar appears without an answer from
    // the alert presenter.
    page->isFirstRecord = false;
    page->handleRecordChoice(start);
    page->showRecordMenu();
    save("record_bar_recording_menu");
    page->popover()->close();
    page->togglePauseRecording();
    save("record_bar_paused");
}

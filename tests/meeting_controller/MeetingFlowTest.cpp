/*
 * Runs a meeting page through loading, joining, connecting, timing out and talking to its
 * container, with fakes in place of the RTC client, the media layer and the alerts. A test puts a
 * room record into the fake client, builds a page through the fixture, calls the page's entry
 * points and then reads page fields, recorded media commands, alerts or log records. Timers follow
 * the fixture's manual clock, so a countdown moves only when a test advances it; results that
 * arrive through the event loop need processEvents or a bounded wait first. The planner test
 * stands apart: it feeds plain inputs to VideoRequestPlanner and compares the lists it returns.
 */
#include "meeting_controller/ConferenceController.h"
#include "meeting_controller/VideoRequestPlanner.h"

#include "FakeMeetingMedia.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include "core/LogManagerHelper.h"
#include "core/Settings.h"
#include "data/DBProvider.h"
#include "data/HistoryMeetingItem.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "l10n/Localizer.h"
#include "meeting_window/ContainerController.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QValidator>
#include <QTest>

#include <mutex>

using testsupport::FakeAlertPresenter;
using testsupport::FakeMeetingMedia;
using testsupport::FakeRtcClient;
using testsupport::ManualClock;

namespace {

// isCloseVideo holds the opposite of camOpen. The nickname is "n" plus the number, so member 200
// is n200, the initiator name the history test looks for.
std::shared_ptr<Participants> flowMember(const QString& number, bool camOpen)
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = QStringLiteral("n") + number;
    p->stType = QStringLiteral("normal");
    p->isCloseVideo = !camOpen;
    return p;
}

// The host is 200 whether or not members contains such a person, and the own person, 100, sits
// only in myself_info, not in the participant list. Tests rely on these fixed values: sess-1 finds
// the history row and 123456789 appears in the title as 123 456 789.
std::shared_ptr<XmppJoinRoomItem> flowRoom(std::vector<std::shared_ptr<Participants>> members)
{
    auto r = std::make_shared<XmppJoinRoomItem>();
    r->roomInfo = std::make_shared<RoomInfo>();
    r->roomInfo->room_status = std::make_shared<Room_status>();
    r->roomInfo->room_status->roomId = QStringLiteral("123456789");
    r->roomInfo->room_status->roomName = QStringLiteral("Weekly");
    r->roomInfo->room_status->sessionId = QStringLiteral("sess-1");
    r->roomInfo->room_status->host = QStringLiteral("200");
    r->roomInfo->participants_exist = std::move(members);
    r->myself_info = flowMember(QStringLiteral("100"), true);
    return r;
}

// The page with its hooks recorded where the parts behind them land later.
class FlowPage : public ConferenceController {
public:
    using ConferenceController::ConferenceController;
    using ConferenceController::toolBarCreated;
    QStringList toolStates;
    QStringList resized;
    // False at first, so button states sent by the page have no tool bar to go to until a test
    // sets this and calls toolBarCreated().
    bool toolBar = false;

protected:
    bool hasToolBar() const override { return toolBar; }
    void applyToolButtonState(const QString& type, bool enabled) override
    {
        // The flag is written as a number: a disabled undo button is recorded as undo=0, an
        // enabled one as undo=1.
        toolStates << QStringLiteral("%1=%2").arg(type).arg(enabled);
    }
    void sendWindowResized(const QString& json) override { resized << json; }
};

class FlowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This must be the number flowRoom gives to myself_info, so that the page and the room
        // record agree on who the own person is.
        Settings::setOwnNumber(QStringLiteral("100"));
        media.outputs = {{1, "sink1", "S"}};
        media.inputs = {{6, "mic1", "M"}};
        // The default ids must name entries of the two lists above: 1 is the sink and 6 is the
        // microphone.
        media.defaultOutput = 1;
        media.defaultInput = 6;
        media.cameras = {FakeMeetingMedia::camera("cam1")};
    }
    // Ends the subscription while recordLock and records_ still exist, because its callback
    // captures the fixture and writes to both.
    void TearDown() override { recordSub.dispose(); }

    // Pass load = false when the page has to be placed in a window before viewDidLoad() runs; the
    // test must then call viewDidLoad() itself, and commands from that load stay in
    // media.commands.
    std::unique_ptr<FlowPage> makePage(bool load = true)
    {
        ConferenceController::UserSource users;
        users.cachedUser = [] { return CachedUserSnapshot{QStringLiteral("100"), QStringLiteral("Me"), {}}; };
        users.effectiveNickName = [] { return QString(); };
        auto page = std::make_unique<FlowPage>(rtc, media, users);
        page->environment.alerts = &alerts;
        // The lambda reads homeUp when the page asks, so a test may change it after the page is
        // made.
        page->environment.homeWindowUp = [this] { return homeUp; };
        page->environment.sendLeave = [this] { ++leaves; };
        page->resize(950, 590);
        if (load)
            page->viewDidLoad();
        // Drops what loading sent to the media layer, so a later check on commands sees only what
        // the test itself caused.
        media.commands.clear();
        return page;
    }
    // Counts records whose JSON text contains the needle, so a record that holds it twice counts
    // once. By default dump() leaves non-ASCII text unescaped, which is why Chinese needles match.
    // The lock is the one the observer takes when it appends.
    int records(const std::string& needle)
    {
        std::lock_guard guard(recordLock);
        return int(std::count_if(records_.begin(), records_.end(), [&](const nlohmann::json& r) {
            return QString::fromStdString(r.dump()).contains(QString::fromStdString(needle));
        }));
    }

    ManualClock clock;
    FakeRtcClient rtc;
    FakeMeetingMedia media;
    FakeAlertPresenter alerts;
    bool homeUp = false;
    int leaves = 0;
    std::mutex recordLock;
    std::vector<nlohmann::json> records_;
    // Declared after recordLock and records_, since the callback may use both as soon as the
    // subscription is made during construction.
    rx::Disposable recordSub = LogManagerHelper::observeRecords([this](int, const nlohmann::json& r) {
        std::lock_guard guard(recordLock);
        records_.push_back(r);
    });
};

// scSourceNumber is left untouched when scSource is empty, which gives the planner a share that
// names no source person.
ConferenceViewModelPtr vm(const QString& number, bool camOpen, const QString& stType = QStringLiteral("normal"),
                          const QString& scSource = {})
{
    auto p = flowMember(number, camOpen);
    p->stType = stType;
    if (!scSource.isEmpty())
        p->scSourceNumber = scSource;
    return ConferenceViewModel::make(p);
}

// Keeps the order and the duplicates of the list, so a comparison also checks the order of
// requests and a number asked for twice, such as 8001:Large followed by 8001:Small.
QStringList describeList(const RemoteVideoList& list)
{
    QStringList out;
    for (const auto& [number, res] : list)
        out << number + QLatin1Char(':') + rawValue(res);
    return out;
}

} // namespace

TEST_F(FlowFixture, PageGeometry)
{
    auto page = makePage();
    // The lower parts are placed from the bottom edge. At a height of 590 the container is 535
    // high, the message list starts at y 140 and the scroll view at y 340.
    const int h = page->height();
    EXPECT_EQ(page->containerVC()->geometry(), QRect(0, 0, 950, h - 55));
    EXPECT_EQ(page->msgListView->geometry(), QRect(10, h - 450, 208, 300));
    EXPECT_EQ(page->scrollView->geometry(), QRect(10, h - 250, 200, 100));
    EXPECT_TRUE(page->scrollView->isHidden());
    EXPECT_EQ(page->btnEmoji->width(), 30);
    EXPECT_EQ(page->txtMsgInput->width(), 180);
    EXPECT_GE(page->btnPlaceholder->width(), 100);
    EXPECT_EQ(page->btnHidesend->width(), 30);
    EXPECT_TRUE(page->tipView->isHidden());
    EXPECT_TRUE(page->btnUnread->isHidden());
    EXPECT_EQ(page->btnUnread->size(), QSize(10, 10));
    EXPECT_EQ(page->btnRecord->width(), 0);
    EXPECT_TRUE(page->btnRecord->isHidden());

    // The input counts up to 600 characters and keeps spaces.
    const QValidator* format = page->txtMsgInput->validator();
    // An assert, because the pointer is dereferenced in the lines that follow.
    ASSERT_TRUE(format);
    int pos = 0;
    QString text(601, QLatin1Char('a'));
    EXPECT_EQ(format->validate(text, pos), QValidator::Invalid);
    text = QString(600, QLatin1Char('a'));
    EXPECT_EQ(format->validate(text, pos), QValidator::Acceptable);
    text = QStringLiteral("  hi  ");
    // validate() takes the text by reference and may rewrite it, so the check is on the string
    // after the call and not on the returned state.
    format->validate(text, pos);
    EXPECT_EQ(text, QStringLiteral("  hi  "));
}

TEST_F(FlowFixture, FirstLayoutOfTheContainer)
{
    // An empty type means that loading leaves the container without a view type. Only the last
    // row, with a room and no open whiteboard, settles on avatar and asks for zero streams.
    struct Case {
        const char* name;
        bool room;
        bool whiteboard;
        std::optional<CurrentViewType> type;
        bool requestNone;
    };
    for (const auto& c : std::vector<Case>{{"no room", false, false, std::nullopt, false},
                                           {"whiteboard open", true, true, std::nullopt, false},
                                           {"no camera", true, false, CurrentViewType::avatar, true}}) {
        rtc.roomModuleValue = c.room ? flowRoom({flowMember("200", true)}) : nullptr;
        if (c.whiteboard)
            rtc.roomModuleValue->roomInfo->participants_exist->front()->whiteBoardIsOpen = true;
        // Cleared for each row; otherwise a request made by one row would satisfy the check of the
        // next.
        media.commands.clear();
        ConferenceController::UserSource users;
        users.cachedUser = [] { return std::optional<CachedUserSnapshot>(); };
        users.effectiveNickName = [] { return QString(); };
        FlowPage page(rtc, media, users);
        page.viewDidLoad();
        EXPECT_EQ(page.containerVC()->curType, c.type) << c.name;
        EXPECT_EQ(media.commands.contains(QStringLiteral("request 0 streams")), c.requestNone) << c.name;
    }
}

TEST_F(FlowFixture, TitleKeepsThePasswordOutOfLogAndWindowTitle)
{
    rtc.roomModuleValue = flowRoom({});
    rtc.roomModuleValue->roomInfo->room_status->password = QStringLiteral("s3cr3t");
    ConferenceWindowController window(rtc);
    // Not loaded yet: the title goes to the window during viewDidLoad(), so the page needs its
    // parent first.
    auto page = makePage(false);
    window.roomPwd = QStringLiteral("s3cr3t");
    page->setParent(window.contentSlot);
    page->viewDidLoad();
    // The room id is shown in groups of three. Checking only the start and the end leaves the
    // localized words before the password free to change.
    EXPECT_TRUE(window.lblTitle->text().startsWith(QStringLiteral("Weekly(123 456 789) ")));
    EXPECT_TRUE(window.lblTitle->text().endsWith(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(window.windowTitle().contains(QStringLiteral("s3cr3t")));
    // The label may show the password, but neither the window title nor any log record may hold
    // it; the one record of the title stops after the room id.
    EXPECT_EQ(records("s3cr3t"), 0);
    EXPECT_EQ(records("设置窗口titleWeekly(123 456 789)"), 1);
    // A Qt parent deletes its children, so the page is detached to leave the unique_ptr as its
    // only owner.
    page->setParent(nullptr);
}

TEST_F(FlowFixture, DurationTexts)
{
    // Covers both sides of each rollover. Minutes keep two digits and hours are not padded: 3725 s
    // is 1 h, 2 min and 5 s, hence 1:02:05.
    const std::vector<std::pair<qint64, const char*>> cases{
        {0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {75, "01:15"}, {3599, "59:59"},
        {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"}};
    for (const auto& [s, text] : cases)
        EXPECT_EQ(ConferenceController::durationText(s), QString::fromLatin1(text)) << s;
}

TEST_F(FlowFixture, WatchdogCountsDownAndLeavesAtOnceWithoutHomeWindow)
{
    testsupport::LogLines logs;
    auto page = makePage();
    // A first join that is not screen-only starts the connection watchdog, which counts
    // connectExpire down from 30 once a second.
    page->joinSuccess(false, false, false);
    EXPECT_TRUE(page->hasConnectTimer());
    for (int tick = 1; tick <= 30; ++tick) {
        clock.advance(rt::Millis(1000));
        EXPECT_EQ(page->connectExpire, 30 - tick);
    }
    EXPECT_EQ(logs.count(QStringLiteral("😢😢😢连接定时器============== 29")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("😢😢😢连接定时器============== 0")), 1);
    // Reaching 0 is not yet the timeout. The 30th tick leaves the page running and the 31st makes
    // it exit.
    EXPECT_FALSE(page->exiting);
    clock.advance(rt::Millis(1000));
    EXPECT_TRUE(page->exiting);
    EXPECT_EQ(records("连接超时"), 1);
    // The exit flag is already set within the tick; the leave and the close are checked after the
    // event loop has had a turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(leaves, 1);
    EXPECT_TRUE(page->isClosed);
    EXPECT_FALSE(page->hasConnectTimer());
    // The counter is back at its full value once the timer is gone, so a later countdown would not
    // start from 0.
    EXPECT_EQ(page->connectExpire, 30);
    EXPECT_TRUE(alerts.calls().isEmpty());
}

TEST_F(FlowFixture, WatchdogTimeoutWithHomeWindowShowsTheNoticeAndClosesOnce)
{
    // With the home window up the timeout shows a notice and waits for its answer, instead of
    // leaving at once.
    homeUp = true;
    auto page = makePage();
    page->joinSuccess(false, false, false);
    // 30 s to count down to 0 plus the one further tick that triggers the timeout.
    clock.advance(rt::Millis(31000));
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.tips().size(), 1u);
    const auto tips = alerts.tips().front();
    EXPECT_EQ(tips.info, l10n::text(QStringLiteral("ice_disconnected")));
    EXPECT_FALSE(tips.title);
    EXPECT_TRUE(tips.countdown);
    EXPECT_EQ(tips.remain, 3);
    EXPECT_EQ(tips.width, 400);
    EXPECT_EQ(leaves, 0);
    EXPECT_TRUE(alerts.answer(AlertClickType::confirm));
    EXPECT_TRUE(alerts.answer(AlertClickType::confirm)); // the count-down end after a click
    // Still 1 after two answers: closing has to tolerate being asked twice.
    EXPECT_EQ(leaves, 1);
    EXPECT_TRUE(page->isClosed);
}

TEST_F(FlowFixture, RejoinUnmutesUnlessBannedAndStartsNoTimer)
{
    rtc.roomModuleValue = flowRoom({});
    for (bool banned : {false, true}) {
        auto page = makePage();
        page->banVideo = banned;
        page->joinSuccess(true, false, false);
        // The unmute command must appear exactly when video is not banned; makePage() emptied the
        // list, so the first round cannot help the second.
        EXPECT_EQ(media.commands.contains(QStringLiteral("video mute=0")), !banned);
        EXPECT_FALSE(page->hasConnectTimer());
        // The join commits its layout later. Waiting for generation 1 keeps the round from
        // destroying the page before that has happened.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->committedGeneration() == 1; }, 5000));
    }
}

TEST_F(FlowFixture, ScreenOnlyJoinRemovesFiveButtonsAndHasNoWatchdog)
{
    rtc.roomModuleValue = flowRoom({});
    ConferenceWindowController window(rtc);
    window.isScreenOnly = true;
    auto page = makePage(false);
    page->setParent(window.contentSlot);
    page->viewDidLoad();
    page->joinSuccess(false, false, false);
    // The meeting clock runs without the watchdog here, so the two timers must not be started or
    // stopped as one.
    EXPECT_FALSE(page->hasConnectTimer());
    EXPECT_TRUE(page->hasClock());
    for (FlatButton* b : {page->btnVideo, page->btnVideoDevice, page->btnMic, page->btnMicDevice, page->btnInvite}) {
        EXPECT_TRUE(b->isHidden());
        EXPECT_EQ(b->width(), 0);
    }
    // The stored widths have to drop to 0 together with the widgets' own.
    EXPECT_EQ(page->videoWidth + page->videoDeviceWidth + page->micWidth + page->micDeviceWidth + page->inviteWidth, 0);
    page->setParent(nullptr);
}

TEST_F(FlowFixture, ConnectedOnceStartsClockStatsAndHistory)
{
    // Set months away from joinTime, so the history row shows whether the time came from the room
    // record or from the current clock.
    clock.setWallTime(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0)));
    rtc.roomModuleValue = flowRoom({flowMember("200", true)});
    rtc.roomModuleValue->myself_info->joinTime = QStringLiteral("20240102030405");
    DBProvider::shared().createHistoryMeetingTableIfNeeded();
    auto page = makePage();
    page->joinSuccess(false, false, false);
    clock.advance(rt::Millis(5000));
    page->connectSuccessed();
    EXPECT_FALSE(page->hasConnectTimer());
    EXPECT_TRUE(page->hasClock());
    EXPECT_TRUE(page->isConnectSuccess);
    EXPECT_EQ(rtc.calls().filter(QStringLiteral("startMediaStats")).size(), 1);
    EXPECT_EQ(records("链接建立成功"), 1);

    // A value that is neither 30 nor a natural countdown step, to show that a repeated connect
    // resets the counter while the log record is not written a second time.
    page->connectExpire = 12;
    page->connectSuccessed();
    EXPECT_EQ(page->connectExpire, 30);
    EXPECT_EQ(records("链接建立成功"), 1);

    const auto rows = DBProvider::shared().queryAllHistoryMeetings();
    // Looked up by session id and not by position, because the provider is shared and may hold
    // other rows.
    const auto it = std::find_if(rows.begin(), rows.end(), [](const HistoryMeetingItem& i) { return i.sessionId == "sess-1"; });
    ASSERT_NE(it, rows.end());
    // joinTime is text in the form yyyyMMddHHmmss and is read as local time; the row stores
    // milliseconds, hence the factor 1000.
    EXPECT_EQ(it->joinTime, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).toSecsSinceEpoch() * 1000);
    EXPECT_EQ(it->subject, QStringLiteral("Weekly"));
    EXPECT_EQ(it->initiator, QStringLiteral("n200")) << "the host by name, as the service's history names it";

    EXPECT_TRUE(QTest::qWaitFor([&] { return page->committedGeneration() == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->containerVC()->curType, CurrentViewType::tile);
}

TEST(VideoRequestPlanner, RequestCases)
{
    // n1 and n2 are resolution codes. In the cases below n1 sets the size of the main picture and
    // n2 that of the secondary one: h gives Large and l gives Small.
    VideoRequestInput base;
    base.n1 = QStringLiteral("h");
    base.n2 = QStringLiteral("l");
    base.ownNumber = QStringLiteral("100");
    base.ownCameraEnabled = true;

    auto in = base;
    // A share is the main picture, and the person it comes from, 123, is added as the secondary
    // one while the camera is open. With the camera closed only the share is requested.
    in.shown = {vm("7001", true, "screen", "123")};
    EXPECT_EQ(describeList(VideoRequestPlanner::plan(in).requests), (QStringList{"7001:Large", "123:Small"}));
    in.shown = {vm("7001", false, "screen", "123")};
    EXPECT_EQ(describeList(VideoRequestPlanner::plan(in).requests), (QStringList{"7001:Large"}));
    // Without a source number the share's own number is used for both entries, so 8001 is
    // requested in two sizes.
    in.shown = {vm("8001", true, "screen")};
    EXPECT_EQ(describeList(VideoRequestPlanner::plan(in).requests), (QStringList{"8001:Large", "8001:Small"}));
    // The own person is in the full list but not among those shown, and the own camera is on, so
    // the plan names that entry as the camera to close.
    in.all = {vm("100", true)};
    EXPECT_EQ(VideoRequestPlanner::plan(in).closeOwnCamera, in.all.front());

    in = base;
    in.n1 = QStringLiteral("m");
    in.n2 = QStringLiteral("h");
    // With presenter 200 only the presenter is requested, at n1, which is m and gives Middle; 300
    // is shown with an open camera but not requested.
    in.presenter = QStringLiteral("200");
    in.shown = {vm("100", true), vm("200", true), vm("300", true)};
    EXPECT_EQ(describeList(VideoRequestPlanner::plan(in).requests), (QStringList{"200:Middle"}));
    in.presenter = QStringLiteral("300");
    // The presenter's camera is closed now, so the request moves to the next open remote camera,
    // 200, at n2, which is h and gives Large.
    in.shown = {vm("100", true), vm("200", true), vm("300", false), vm("400", false)};
    EXPECT_EQ(describeList(VideoRequestPlanner::plan(in).requests), (QStringList{"200:Large"}));
    const auto plan = VideoRequestPlanner::plan(in);
    EXPECT_EQ(plan.recordWinMode, QStringLiteral("speaker"));
    // The recording list is built apart from the requests: it holds the presenter as Close and
    // also the own number, which is not requested from remote.
    EXPECT_EQ(describeList(plan.recordParams), (QStringList{"300:Close", "100:Small"}));

    in = base;
    in.shown = {vm("100", true), vm("200", true), vm("300", false)};
    in.isGallery = true;
    in.curBig = in.shown[1];
    auto grid = VideoRequestPlanner::plan(in);
    // Of the three shown, 100 is the own number and 300 has its camera closed, so 200 is the only
    // request. The recording list still holds all three, in the order shown.
    EXPECT_EQ(describeList(grid.requests), (QStringList{"200:Large"}));
    EXPECT_EQ(grid.recordWinMode, QStringLiteral("gallery"));
    EXPECT_EQ(describeList(grid.recordParams), (QStringList{"100:Small", "200:Large", "300:Close"}));

    // While sharing from this machine nothing remote is requested, and the recording list shrinks
    // to the large picture.
    in.localShare = true;
    in.large = in.shown[1];
    grid = VideoRequestPlanner::plan(in);
    EXPECT_TRUE(grid.requests.empty());
    EXPECT_EQ(describeList(grid.recordParams), (QStringList{"200:Large"}));

    // The fallbacks differ. A lower-case m gave Middle for the presenter above, but the upper-case
    // M ends as Large here, while an unknown tile code ends as Middle.
    EXPECT_EQ(mainResolution(QStringLiteral("M")), RTCResolutionType::Large);
    EXPECT_EQ(tileResolutionCode(QStringLiteral("x")), RTCResolutionType::Middle);
    EXPECT_EQ(tileResolutionCode(QStringLiteral("l")), RTCResolutionType::Small);
}

TEST_F(FlowFixture, RequestsClearUnlistedViewsAndRecordOnlyWhileRecording)
{
    auto page = makePage();
    QWidget v1, v2;
    page->sources = {vm("100", true), vm("200", true)};
    page->sources[0]->setVideoView(&v1);
    page->sources[1]->setVideoView(&v2);
    page->requestVisibleVideo(page->sources);
    // The own number is never part of the remote request in this list, so its view is cleared,
    // while 200 was requested and keeps its view.
    EXPECT_EQ(page->sources[0]->videoView(), nullptr);
    EXPECT_EQ(page->sources[1]->videoView(), &v2);
    EXPECT_FALSE(media.commands.join(' ').contains("updateRecord"));
    page->recordStatus = RecordStatus::recording;
    // Acts as a local share: no stream is requested and the remaining view is cleared, yet the
    // recording layout is still sent because recording is on.
    page->hasShareWinVM = true;
    page->requestVisibleVideo(page->sources);
    EXPECT_TRUE(media.commands.contains(QStringLiteral("request 0 streams")));
    EXPECT_EQ(page->sources[1]->videoView(), nullptr);
    EXPECT_TRUE(media.commands.contains(QStringLiteral("updateRecord gallery 2")));
}

TEST_F(FlowFixture, ContainerCallbacks)
{
    auto page = makePage();
    // A state sent before the tool bar exists reaches it when it is made.
    page->setWhiteboardToolButton(QStringLiteral("undo"), true);
    // The later undo state replaces the earlier one, so only the last state of each tool is
    // delivered: undo=0 and then redo=1.
    page->setWhiteboardToolButton(QStringLiteral("undo"), false);
    page->setWhiteboardToolButton(QStringLiteral("redo"), true);
    EXPECT_TRUE(page->toolStates.isEmpty());
    // Time alone must not deliver the waiting states; toolBarCreated() does.
    clock.advance(rt::Millis(2000));
    page->toolBar = true;
    page->toolBarCreated();
    EXPECT_EQ(page->toolStates, (QStringList{"undo=0", "redo=1"}));

    // History handled: 500 ms later the shared screen's size, screen shares only.
    page->hasShareWinVM = true;
    page->sharedScreenFrame = QRect(0, 0, 1920, 1080);
    page->whiteboardHistoryDealt();
    EXPECT_TRUE(page->btnRemark->isEnabled());
    clock.advance(rt::Millis(499));
    EXPECT_TRUE(page->resized.isEmpty());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(page->resized, QStringList{R"({"width":1920,"height":1080})"});
    page->sharedScreenFrame.reset(); // a window share
    page->whiteboardHistoryDealt();
    clock.advance(rt::Millis(600));
    // The size is still 1: without a screen frame the second call sends nothing, even after the
    // delay has passed.
    EXPECT_EQ(page->resized.size(), 1);

    // Laser only for a desktop share.
    page->largeVM = vm("7001", false, "screen");
    // The share's source decides: IOS refuses the laser and pc allows it.
    page->largeVM->member->source = QStringLiteral("IOS");
    page->setLaserActive(true);
    EXPECT_FALSE(page->isLaserActive);
    page->largeVM->member->source = QStringLiteral("pc");
    page->setLaserActive(true);
    EXPECT_TRUE(page->isLaserActive);
}

// The meeting window after connect, for a person to look at: written to
// $ZT_SCREENSHOT_DIR when set.
TEST_F(FlowFixture, ConnectedPageScreenshot)
{
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    rtc.roomModuleValue = flowRoom({flowMember("200", true), flowMember("300", false), flowMember("400", true)});
    rtc.roomModuleValue->roomInfo->room_status->password = QStringLiteral("9999");
    ConferenceWindowController window(rtc);
    window.resize(950, 620);
    auto page = makePage(false);
    // Adding the page to the stack also makes the stack its parent, so this has to come before
    // viewDidLoad().
    window.contentSlot->addWidget(page.get());
    window.contentSlot->setCurrentWidget(page.get());
    page->viewDidLoad();
    page->viewDidAppear();
    window.show();
    page->joinSuccess(false, false, false);
    page->connectSuccessed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->committedGeneration() == 1; }, 5000));
    // 75 s on the manual clock is the 01:15 expected in the label.
    clock.advance(rt::Millis(75000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.lblTime->text() == QStringLiteral("01:15"); },
                                testsupport::waitBound(5000)));
    // Repeats the waited condition so that a failure prints the label's actual text.
    EXPECT_EQ(window.lblTime->text(), QStringLiteral("01:15"));
    EXPECT_EQ(page->containerVC()->curType, CurrentViewType::tile);
    // The tip banner and the scroll view are shown only for the second picture, after all checks
    // are done.
    if (!dir.isEmpty()) {
        window.grab().save(dir + QStringLiteral("/meeting_page.png"));
        page->tipView->show();
        page->lblTips->setText(QStringLiteral("tip banner"));
        page->scrollView->show();
        window.grab().save(dir + QStringLiteral("/meeting_page_tip_emoji.png"));
    }
    // removeWidget() leaves the stack as the page's parent, so setParent(nullptr) is needed as
    // well to hand the page back to its unique_ptr.
    window.contentSlot->removeWidget(page.get());
    page->setParent(nullptr);
}

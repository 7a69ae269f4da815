// The meeting page's side panels: member count, chat sending and history,
// the permission, the side window and detached panes, and chat bubbles.

#include "meeting_controller/ConferenceController.h"

#include "FakeMeetingMedia.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/FakeRtcClient.h"
#include "support/ManualClock.h"
#include "support/ScopedTimeZone.h"

#include "core/Settings.h"
#include "data/ZuvanAPI.h"
#include "kit/FlatButton.h"
#include "kit/TextField.h"
#include "l10n/Localizer.h"
#include "meeting_panels/BaseContainerController.h"
#include "meeting_panels/ChatController.h"
#include "meeting_panels/MeetingMemberController.h"
#include "meeting_panels/MemberRoomPort.h"
#include "meeting_panels/MessageCellView.h"
#include "meeting_panels/PanelWindow.h"
#include "meeting_panels/SeperateWindowController.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/ContainerController.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QScrollArea>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using testsupport::FakeAlertPresenter;
using testsupport::FakeApiProvider;
using testsupport::FakeMeetingMedia;
using testsupport::FakeRtcClient;

namespace {

// Stands in for the room behind the member list: it reports no room and refuses both requests, so
// a panel that calls it gets the failure result and nothing leaves the test.
class SidePanelMemberPort final : public MemberRoomPort {
public:
    std::shared_ptr<XmppJoinRoomItem> roomModule() const override { return nullptr; }
    bool sendRoomControl(const RTCRoomControlCommandType&) override { return false; }
    bool renameInRoom(const QString&) override { return false; }
};

// Builds one participant. The number is the identity the tests compare: "100" is the local user,
// because SetUp stores it as the own number. An stType of "scSHARE" is what
// MemberCountSkipsALargeDeviceShare and LeaveAndCopyNumber pass for a shared screen.
std::shared_ptr<Participants> sidePanelMember(const QString& number, const QString& nick, const QString& role = {},
                                              const QString& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = nick;
    p->stType = stType;
    // Without a role, idType keeps its default instead of becoming an empty string.
    if (!role.isEmpty())
        p->idType = role;
    return p;
}

// The text carries no offset, so Qt reads it as local time and the result depends on the process's
// time zone; a caller that compares minute labels must pin the zone first. It returns a double so
// that callers can subtract fractions of a second, as HistoryPages does with 0.5.
double sidePanelTime(const char* local)
{
    return QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate).toSecsSinceEpoch();
}

// One entry in the shape the chat log reply uses, with the time nested under _id.timestamp. An
// empty toNumber marks a message that is not addressed to one member.
nlohmann::json sidePanelEntry(const char* number, const char* to, double time, const char* content)
{
    return {{"number", number}, {"toNumber", to}, {"nickName", "n"}, {"content", content}, {"type", "text"},
            {"_id", {{"timestamp", time}}}};
}

// Runs a real ConferenceController against fakes. The local user is 100, in a room with Host Ann
// (200) and Bob (300). Tests steer the page by changing the room status held by rtc, and read the
// outcome from toasts, sent, controls, the fake alerts and the API's recorded requests.
class SidePanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The own number and the services are in place before viewDidLoad, so anything the page
        // asks for while loading already meets the fakes.
        Settings::setOwnNumber(QStringLiteral("100"));
        page = std::make_unique<ConferenceController>(rtc, media);
        page->environment.alerts = &alerts;
        page->pageToast = [this](QWidget*, const QString& key) { toasts << key; };
        // A sent message is flattened to "say|type|to", so sending "hi" to 200 as text is recorded
        // as "hi|text|200".
        page->panelServices.sendChatMessage = [this](const QString& say, const QString& type, const QString& to) {
            sent << say + "|" + type + "|" + to;
        };
        page->panelServices.sendRoomControl = [this](const RTCRoomControlCommandType&) { ++controls; };
        page->panelServices.api = api;
        page->panelServices.memberRoom = &memberPort;
        page->viewDidLoad();
        page->resize(800, 600);
        page->show();
        auto r = std::make_shared<XmppJoinRoomItem>();
        r->roomInfo = std::make_shared<RoomInfo>();
        r->roomInfo->room_status = std::make_shared<Room_status>();
        r->roomInfo->room_status->sessionId = QStringLiteral("sid-9");
        r->roomInfo->participants_exist = std::vector<std::shared_ptr<Participants>>{
            sidePanelMember("100", "Me"), sidePanelMember("200", "Host Ann", "host"), sidePanelMember("300", "Bob")};
        r->myself_info = sidePanelMember("100", "Me");
        // The page and the tests share this one room object, so a later write to room_status takes
        // effect without another callback.
        rtc.roomModuleValue = r;
        // The vector is copied but its shared pointers are not cloned: both lists refer to the
        // same participants.
        page->chatMemList = *r->roomInfo->participants_exist;
    }
    void TearDown() override
    {
        // The side windows are closed while the page still exists. The page is then destroyed here
        // and not left to the fixture's destructor, because toasts, sent and controls are declared
        // after it and would be gone first, while the page's callbacks write to them. The own
        // number is cleared because Settings outlives the test.
        page->closeSidePanels();
        page.reset();
        Settings::setOwnNumber(std::nullopt);
    }
    // Needs the room made in SetUp; the raw string is stored as the server would give it, so the
    // page does its own parsing.
    void setPermission(const char* raw) { rtc.roomModuleValue->roomInfo->room_status->chatPermission = QString::fromLatin1(raw); }

    FakeRtcClient rtc;
    FakeMeetingMedia media;
    FakeAlertPresenter alerts;
    std::shared_ptr<FakeApiProvider> api = std::make_shared<FakeApiProvider>();
    SidePanelMemberPort memberPort;
    std::unique_ptr<ConferenceController> page;
    QStringList toasts, sent;
    int controls = 0;
};

} // namespace

// Six sources count as 6, and one kind of large view takes one off. The large view is not among
// the sources here, so 5 comes from a subtraction and not from skipping an entry. Both conditions
// matter: 2090001 with "scSHARE" and 1090001 with the normal type each leave the count at 6.
TEST_F(SidePanelsTest, MemberCountSkipsALargeDeviceShare)
{
    for (int i = 0; i < 6; ++i)
        page->sources.push_back(ConferenceViewModel::make(sidePanelMember(QString::number(300 + i), "m")));
    EXPECT_EQ(page->memberCount(), 6);
    page->largeVM = ConferenceViewModel::make(sidePanelMember("1090001", "dev", {}, "scSHARE"));
    EXPECT_EQ(page->memberCount(), 5);
    page->largeVM = ConferenceViewModel::make(sidePanelMember("2090001", "pc", {}, "scSHARE"));
    EXPECT_EQ(page->memberCount(), 6);
    page->largeVM = ConferenceViewModel::make(sidePanelMember("1090001", "cam"));
    EXPECT_EQ(page->memberCount(), 6);
}

TEST_F(SidePanelsTest, SendingFollowsThePermission)
{
    // Each row is one attempt by user 100. "0" addresses the whole room, any other value one
    // member. The host may send even under no_chatting; under private_host_only a plain member
    // reaches 200, who is the host in that row, but neither the room nor 300. The last row shows
    // that blank text is refused even where chatting is free.
    const struct {
        const char* permission;
        bool host;
        const char* to;
        const char* content;
        const char* outcome; // "sent" or the toast key
    } table[] = {
        {"no_chatting", true, "0", "hi", "sent"},
        {"no_chatting", false, "200", "hi", "forbidden_tips1"},
        {"private_host_only", false, "0", "hi", "forbidden_tips1"},
        {"private_host_only", false, "300", "hi", "forbidden_tips1"},
        {"private_host_only", false, "200", "hi", "sent"},
        {"public_only", false, "0", "hi", "sent"},
        {"free", false, "300", " \n ", "empty_content"},
    };
    for (const auto& row : table) {
        setPermission(row.permission);
        // Host rights come from this field: "100" makes the local user the host, "200" makes it
        // Ann. Her "host" role in the member list stays the same in both cases.
        rtc.roomModuleValue->roomInfo->room_status->host = QString::fromLatin1(row.host ? "100" : "200");
        sent.clear();
        toasts.clear();
        // Messages from earlier rows stay in msgList, so the check is on growth and not on a fixed
        // size.
        const size_t before = page->msgList.size();
        page->sendChatMessage(row.content, "text", row.to, row.to == QStringLiteral("0") ? QString() : QStringLiteral("x"));
        const bool wasSent = QString::fromLatin1(row.outcome) == "sent";
        // Sending and recording go together: an accepted message is both handed to the service and
        // added to the list, a refused one is neither and leaves exactly one toast.
        EXPECT_EQ(sent.size(), wasSent ? 1 : 0) << row.permission << row.to;
        EXPECT_EQ(page->msgList.size(), before + (wasSent ? 1 : 0));
        if (!wasSent) {
            EXPECT_EQ(toasts, QStringList{row.outcome});
        }
    }
    // The recorded message keeps its blanks and the room's session.
    setPermission("free");
    page->sendChatMessage("  spaced  ", "text", "0", "");
    // Trimming serves the emptiness check alone; the text goes out and is stored with its leading
    // and trailing blanks.
    EXPECT_EQ(sent.back(), "  spaced  |text|0");
    EXPECT_EQ(page->msgList.back().content, "  spaced  ");
    EXPECT_EQ(page->msgList.back().sessionId, "sid-9");
    EXPECT_EQ(page->msgList.back().number, "100");

    // Only a host or co-host changes the permission.
    rtc.roomModuleValue->roomInfo->room_status->host = QStringLiteral("200");
    page->setChatPermission(ChatAuthority::forbidden);
    EXPECT_EQ(controls, 0);
    rtc.roomModuleValue->roomInfo->room_status->host = QStringLiteral("100");
    page->setChatPermission(ChatAuthority::forbidden);
    EXPECT_EQ(controls, 1);
}

TEST_F(SidePanelsTest, HistoryPages)
{
    // Entry times are built from local strings and labels are printed as local hours and minutes,
    // so the zone is fixed before the first time is made.
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    // Paging past the end only reloads.
    page->pageIndex = 1;
    page->totoaPageCount = 1;
    page->loadNextChatPage();
    EXPECT_TRUE(api->requests().empty());
    page->totoaPageCount = 3;
    page->loadNextChatPage();
    ASSERT_EQ(api->requests().size(), 1u);
    // From page 1 of 3 the next request is for page 2. std::get throws if the recorded request is
    // of another kind, which fails the test.
    const auto req = std::get<ZuvanAPI::chatLog>(api->requests()[0].value);
    EXPECT_EQ(req.sessionId, "sid-9");
    EXPECT_EQ(req.pageIndex, 2);
    EXPECT_EQ(req.pageSize, 20);

    // The message already on screen, at 10:06:30 and with empty content. It marks the upper time
    // limit for the older page and appears as the last "" in the expected contents.
    panels::MessageItem shown;
    shown.time = sidePanelTime("2026-03-01T10:06:30");
    shown.timeStr = "10:06";
    page->msgList = {shown};
    nlohmann::json datas = nlohmann::json::array();
    datas.push_back(sidePanelEntry("300", "", sidePanelTime("2026-03-01T10:05:10"), "a"));
    datas.push_back(sidePanelEntry("300", "", sidePanelTime("2026-03-01T10:05:50"), "b"));
    // Sent by 300 to 400: the local user 100 is neither sender nor receiver, so this entry must be
    // dropped, while the next one, addressed to 100, is kept.
    datas.push_back(sidePanelEntry("300", "400", sidePanelTime("2026-03-01T10:05:55"), "A to B"));
    datas.push_back(sidePanelEntry("300", "100", sidePanelTime("2026-03-01T10:06:00"), "to me"));
    // These two probe the limit against the first shown message: an entry 1 second older is taken,
    // one 0.5 seconds older is treated as already shown and left out.
    datas.push_back(sidePanelEntry("300", "", shown.time - 1.0, "1 s older"));
    datas.push_back(sidePanelEntry("300", "", shown.time - 0.5, "too new"));
    ASSERT_TRUE(api->answer("chatLog", {{"data", {{"totalPageCount", 3}, {"datas", datas}}}}));
    // The reply reaches the page through the event loop. The list starts with one message, so more
    // than one means the page has been merged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->msgList.size() > 1; }, 2000));
    QStringList contents, labels;
    for (const auto& m : page->msgList) {
        contents << m.content;
        labels << m.timeStr;
    }
    // Four of the six entries survive and go in front of the shown message in their given order. A
    // label stays on the first message of a minute: "a" has 10:05, "b" none, "to me" 10:06, and "1
    // s older" at 10:06:29 none.
    EXPECT_EQ(contents, (QStringList{"a", "b", "to me", "1 s older", ""}));
    // The shown first message repeats the page's last minute: its label goes.
    EXPECT_EQ(labels, (QStringList{"10:05", "", "10:06", "", ""}));

    // Malformed replies change nothing.
    const auto before = page->msgList.size();
    // An array instead of an object, a "data" that is a number, and a reply with no "data" must
    // each be ignored without an exception.
    for (const auto& bad : {nlohmann::json::array(), nlohmann::json{{"data", 3}}, nlohmann::json{{"other", 1}}})
        page->handleChatLogPage(bad);
    EXPECT_EQ(page->msgList.size(), before);
    // Here "data" is an object, so the reply is processed although the entry has a numeric number
    // and a string _id. With no totalPageCount given, the total falls from 3 to 0.
    page->handleChatLogPage({{"data", {{"datas", {{{"number", 5}, {"_id", "x"}}}}}}});
    EXPECT_EQ(page->totoaPageCount, 0);
}

TEST_F(SidePanelsTest, HistoryLoadsAskOnePageAtATimeAndRetryAFailedPage)
{
    page->pageIndex = 1;
    page->totoaPageCount = 5;
    const auto askedPage = [&](std::size_t i) { return std::get<ZuvanAPI::chatLog>(api->requests()[i].value).pageIndex; };
    // Tells that the fake has no chat log request left open. The page may still have to handle the
    // reply, which is why the next load is retried in a wait loop.
    const auto settled = [&] { return api->waitingCount("chatLog") == 0; };

    // Three scroll loads while the first is out: one request.
    for (int i = 0; i < 3; ++i)
        page->loadNextChatPage();
    ASSERT_EQ(api->requests().size(), 1u);
    EXPECT_EQ(askedPage(0), 2);

    // A transport failure, then a reply without "data": the same page is asked for again.
    ASSERT_TRUE(api->fail("chatLog"));
    // The index moves forward when a request goes out, so after a failure it has to come back from
    // 2 to 1. Loading before that would be too early: the next request asks for the index plus
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->pageIndex == 1; }, 2000));
    page->loadNextChatPage();
    ASSERT_EQ(api->requests().size(), 2u);
    EXPECT_EQ(askedPage(1), 2);
    // A reply that arrives but lacks "data" counts as a failed page, just like a transport error.
    ASSERT_TRUE(api->answer("chatLog", {{"other", 1}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->pageIndex == 1; }, 2000));
    page->loadNextChatPage();
    ASSERT_EQ(api->requests().size(), 3u);
    EXPECT_EQ(askedPage(2), 2);

    // A good page: the next load asks for the one after it.
    ASSERT_TRUE(api->answer("chatLog", {{"data", {{"totalPageCount", 5}, {"datas", nlohmann::json::array()}}}}));
    ASSERT_TRUE(QTest::qWaitFor(settled, 2000));
    // Calls made while a load is still being finished send nothing, so repeating the call is
    // harmless. The loop ends with the first one that gets through, which leaves exactly four
    // requests.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page->loadNextChatPage();
            return api->requests().size() == 4u;
        },
        2000));
    EXPECT_EQ(askedPage(3), 3);
    // The fourth request has not been answered, yet the index is already 3: it advances on asking,
    // not on success.
    EXPECT_EQ(page->pageIndex, 3);
}

// Where the side window goes on a 1440 × 900 screen: beside the meeting
// window on the side with room, after moving the meeting window the least
// when neither side has room, over its right edge only when both cannot fit.
TEST(SideWindowPlace, OnAWideScreen)
{
    // The side window is 360 wide, so next to a 950 wide meeting window 1440 - 950 = 490 is enough
    // for both.
    const QRect area(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRect meeting;
        QRect side;
        std::optional<QRect> moved;
    };
    // An empty "moved" means the meeting window stays put. At the left, 490 are free on the right
    // and the side window starts at 950; at the right it starts at 490 - 360 = 130. With the full
    // width taken it lies over the right edge, at 1440 - 360 = 1080. It takes the meeting window's
    // top and height, cut to the screen: -50 to 950 becomes 0 to 900.
    const Case cases[] = {
        {"at the left", QRect(0, 100, 950, 620), QRect(950, 100, 360, 620), std::nullopt},
        {"at the right", QRect(490, 100, 950, 620), QRect(130, 100, 360, 620), std::nullopt},
        // 245 free on each side: moved 115 to the left, the side window on its right.
        {"centred", QRect(245, 100, 950, 620), QRect(1080, 100, 360, 620), QRect(130, 100, 950, 620)},
        // 200 free on the right, 290 on the left: moved 70 to the right.
        {"200 left on the right", QRect(290, 0, 950, 900), QRect(0, 0, 360, 900), QRect(360, 0, 950, 900)},
        {"as wide as the screen", QRect(0, 0, 1440, 900), QRect(1080, 0, 360, 900), std::nullopt},
        {"taller than the screen", QRect(0, -50, 950, 1000), QRect(950, 0, 360, 900), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = ConferenceController::sideWindowPlace(c.meeting, area, 360);
        EXPECT_EQ(place.side, c.side) << place.side.x() << "," << place.side.y() << " " << place.side.width() << "x"
                                      << place.side.height();
        EXPECT_EQ(place.meeting, c.moved);
        EXPECT_TRUE(area.contains(place.side));
        // Overlap is ruled out where both widths fit: 950 + 360 = 1310 does, 1440 + 360 does not.
        // The comparison uses the meeting window's new place if it was moved.
        if (c.meeting.width() + 360 <= area.width())
            EXPECT_FALSE(place.side.intersects(place.meeting.value_or(c.meeting)));
    }
}

// On the page: the side window never covers the meeting window while the
// screen has room for both; either stays wholly on the screen, and so do the
// detached windows.
TEST_F(SidePanelsTest, SideWindowsLeaveTheMeetingWindowUncovered)
{
    const QRect screen = page->screen()->availableGeometry();
    // Leaves 400 beside the meeting window, 40 more than the side window's 360. The centred case
    // below leaves 220 on each side: too little on either one, but enough in total once the
    // meeting window moves.
    const int w = screen.width() - 400;
    struct Case {
        const char* name;
        QRect meeting;
        bool room;
    };
    const Case cases[] = {
        {"at the left", QRect(screen.x(), screen.y(), w, screen.height() - 100), true},
        {"at the right", QRect(screen.right() + 1 - w, screen.y(), w, screen.height() - 100), true},
        {"centred, too little room on either side", QRect(screen.x() + 220, screen.y(), screen.width() - 440, 400),
         true},
        {"as wide as the screen", QRect(screen.x(), screen.y(), screen.width(), screen.height() - 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case gives the outer frame.
        page->setGeometry(c.meeting);
        // setGeometry places the area inside the window frame, so the frame's four widths are
        // measured after a first placement and taken off in a second. With a title bar 30 high,
        // the inner area starts 30 lower and the outer frame matches the case.
        const QRect inner = page->geometry(), outer = page->frameGeometry();
        page->setGeometry(c.meeting.marginsRemoved(QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                             outer.right() - inner.right(),
                                                             outer.bottom() - inner.bottom())));
        page->memberClicked();
        ASSERT_TRUE(page->memberWinVC);
        // Run twice, right after opening and again once pending window events are handled, because
        // a reaction to the move could still displace the side window.
        const auto check = [&] {
            const QRect side = page->memberWinVC->frameGeometry();
            const QRect m = page->frameGeometry();
            EXPECT_TRUE(screen.contains(side)) << side.x() << "," << side.y() << " " << side.width() << "x"
                                               << side.height();
            EXPECT_TRUE(screen.contains(m));
            EXPECT_EQ(page->memberWinVC->width(), 360);
            // Beside the meeting window the side window takes nothing from the page, so the inset
            // is 0.
            if (c.room) {
                EXPECT_FALSE(side.intersects(m)) << "meeting " << m.x() << " side " << side.x();
                EXPECT_EQ(page->sidePanelInset(), 0);
            } else {
                // Over the meeting window's right part, whose page leaves it that room.
                EXPECT_EQ(side.right(), screen.right());
                // The inset is the covered strip, from the side window's left edge to the page's
                // right edge in screen coordinates. With a page ending at 1440 and a side window
                // starting at 1080 it is 360, and the meeting content must end before that strip.
                EXPECT_EQ(page->sidePanelInset(), page->mapToGlobal(QPoint()).x() + page->width() - side.left());
                if (page->containerVC())
                    EXPECT_LE(page->containerVC()->mapToGlobal(QPoint()).x() + page->containerVC()->width(),
                              side.left());
            }
        };
        check();
        // The moves just made reach the page's window monitor: the side window stays.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        check();
        // Detaching through the container's callback moves the member list to a window of its own,
        // which has to fit on the screen as well.
        page->baseContainerVC->seperateWindowCallback(CurrentPage::member);
        ASSERT_TRUE(page->seperateMemberWinVC);
        EXPECT_TRUE(screen.contains(page->seperateMemberWinVC->frameGeometry()));
        // Needed before the next case: a member click on an open list closes it instead of opening
        // it.
        page->closeSidePanels();
        QCoreApplication::processEvents();
    }
}

// Maximised from beside its side window: the window manager may report the
// new size before the new position, and the side window then docks all the same.
TEST_F(SidePanelsTest, AMeetingWindowGrownToTheScreensWidthTakesItsSideWindowDocked)
{
    const QRect screen = page->screen()->availableGeometry();
    // Several rounds, since handling one window event can queue another.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // A little more room at the left than at the right: the side window goes left.
    page->setGeometry(QRect(screen.x() + 230, screen.y() + 40, screen.width() - 440, 400));
    settle();
    // There are 230 free on the left and 210 on the right. Making 360 takes a shift of 130 for the
    // left side and 150 for the right, so the smaller shift wins.
    page->memberClicked();
    ASSERT_TRUE(page->memberWinVC);
    settle();
    ASSERT_LE(page->memberWinVC->frameGeometry().right(), page->frameGeometry().left());

    // Size first, position second: in between, the window is as wide as the screen but still
    // starts away from its left edge. The docked place must be right after the second step.
    page->resize(screen.width(), screen.height() - 40);
    settle();
    page->move(screen.topLeft());
    settle();
    const QRect side = page->memberWinVC->frameGeometry();
    EXPECT_EQ(side.right(), screen.right()) << side.x();
    EXPECT_EQ(page->sidePanelInset(), page->mapToGlobal(QPoint()).x() + page->width() - side.left());
}

// One side window holds both panes, and a click on a tool bar button opens, switches to or closes
// its pane depending on what is showing. The steps build on each other, so their order matters.
TEST_F(SidePanelsTest, SideWindowSequences)
{
    page->memberClicked();
    ASSERT_TRUE(page->memberVC);
    ASSERT_TRUE(page->memberWinVC);
    EXPECT_EQ(page->memberWinVC->width(), 360);
    page->chatClicked();
    ASSERT_TRUE(page->chatVC);
    EXPECT_EQ(page->baseContainerVC->currentPage, CurrentPage::chat);
    // Opening the chat keeps the member list alive in the same container, and the page and the
    // container point to the same two panes.
    EXPECT_EQ(page->baseContainerVC->chatVC, page->chatVC);
    EXPECT_EQ(page->baseContainerVC->memberVC, page->memberVC);
    // A second chat click closes only the chat page.
    page->chatClicked();
    EXPECT_FALSE(page->chatVC);
    EXPECT_TRUE(page->memberWinVC->isVisible());
    EXPECT_EQ(page->baseContainerVC->currentPage, CurrentPage::member);
    // A second member click then closes the whole side window.
    page->memberClicked();
    // With the chat gone the member list was the last pane, so its closing takes the container and
    // the window along.
    EXPECT_FALSE(page->memberVC);
    EXPECT_FALSE(page->memberWinVC);
    EXPECT_FALSE(page->baseContainerVC);

    // Detached chat: 380 x 420, a chat click closes that window and opens nothing.
    page->chatClicked();
    ASSERT_TRUE(page->chatVC);
    page->baseContainerVC->separateCurrentPage();
    ASSERT_TRUE(page->seperateChatWinVC);
    EXPECT_EQ(page->seperateChatWinVC->size(), QSize(380, 420));
    // Detaching moves the existing pane into the new window, unlike re-attaching, which builds
    // another one.
    EXPECT_EQ(page->seperateChatWinVC->contentPanel(), page->chatVC.data());
    page->chatClicked();
    EXPECT_FALSE(page->seperateChatWinVC);
    EXPECT_FALSE(page->chatVC);

    // Re-attaching builds the pane anew in the side window.
    page->chatClicked();
    page->detachPane(CurrentPage::chat);
    // A guarded pointer reads as null once the old pane is deleted. A raw address could be reused
    // for the new pane and make the two look the same.
    QPointer<ChatController> old = page->chatVC;
    page->seperateChatWinVC->combineWindowCallback();
    EXPECT_FALSE(page->seperateChatWinVC);
    EXPECT_TRUE(page->chatVC);
    EXPECT_NE(page->chatVC.data(), old.data());

    // A private chat chosen in the member list opens the chat for that member.
    page->closeSidePanels();
    page->memberClicked();
    page->memberVC->chatPrivateCallback("300");
    // The chosen member becomes the page's recipient and also the one preselected in the chat
    // panel; the two must agree, or a message would go to someone other than the one shown.
    EXPECT_EQ(page->sendTo, "300");
    ASSERT_TRUE(page->chatVC);
    EXPECT_EQ(page->chatVC->defaultSel(), "300");
}

// With no messages held, opening the chat asks for one page of history; with 20 in the list, the
// page size used for requests, it shows those and asks for nothing.
TEST_F(SidePanelsTest, ChatPanelLoadsHistoryOrShowsTheList)
{
    page->totoaPageCount = 5;
    page->chatClicked();
    EXPECT_EQ(api->requests().size(), 1u);
    page->closeSidePanels();
    page->msgList.assign(20, panels::MessageItem{});
    page->chatClicked();
    EXPECT_EQ(api->requests().size(), 1u);
    EXPECT_EQ(page->chatVC->msgList().size(), 20u);
}

TEST_F(SidePanelsTest, Bubbles)
{
    // A fixed list height of 400 gives the expected bottom edge below.
    page->msgListView->resize(300, 400);
    page->didReceiveChat("200", "Ann", "text", "secret", true);
    ASSERT_EQ(page->msgCellList.size(), 1u);
    MessageCellView* first = page->msgCellList[0];
    EXPECT_EQ(page->msgList.back().content, "secret");
    page->sendChatMessage("hello", "text", "0", "");
    // A message sent by the local user gets a bubble too. New bubbles go to the front, so the
    // received one is now at index 1.
    ASSERT_EQ(page->msgCellList.size(), 2u);
    // Stacked upwards 2 apart, newest at the bottom.
    EXPECT_EQ(page->msgCellList[0]->geometry().bottom() + 1, 400);
    // QRect::bottom() is the last row inside, hence the + 1. If the newest bubble is 30 high it
    // starts at 370, and the older one ends at 368.
    EXPECT_EQ(first->geometry().bottom() + 1, page->msgCellList[0]->y() - 2);
    // A retired bubble of the same kind is reused.
    page->reuseMsgCellList.push_back(first);
    // Retires the oldest bubble by hand: it is at the back, and it must leave this list once the
    // reuse list holds it. Like the next message it shows a received text, so it fits for reuse.
    page->msgCellList.pop_back();
    page->didReceiveChat("300", "Bob", "text", "again", false);
    EXPECT_EQ(page->msgCellList[0].data(), first);
    EXPECT_TRUE(page->reuseMsgCellList.empty());
}

// A bubble never covers a tile's name tag: the stack goes up past it.
TEST_F(SidePanelsTest, BubblesLeaveNameTagsUncovered)
{
    ASSERT_TRUE(page->containerVC());
    const QRect list = page->msgListView->geometry();
    // A tile whose name tag lies across the bottom of the bubble list.
    auto* tile = new ConferenceCellView(page->containerVC());
    // The tile starts 150 above the list's last row and is 170 high, so its lower part reaches
    // past the list's end. The position is converted because a child's geometry is relative to its
    // parent, the container.
    tile->setGeometry(QRect(page->containerVC()->mapFrom(page.get(), QPoint(0, list.bottom() - 150)), QSize(400, 170)));
    tile->show();
    const QRect tag(tile->container->mapTo(page.get(), QPoint()), tile->container->size());
    // Guards the setup: if the tag did not cross the list, the checks below would pass without
    // testing anything.
    ASSERT_TRUE(tag.intersects(list));
    for (const char* text : {"one", "two", "three"})
        page->didReceiveChat("200", "Ann", "text", QString::fromLatin1(text), true);
    ASSERT_EQ(page->msgCellList.size(), 3u);
    // The newest bubble comes first and must end above the tag; each older one must then end above
    // the top of the one before it.
    int below = tag.top();
    for (const auto& bubble : page->msgCellList) {
        const QRect r(bubble->mapTo(page.get(), QPoint()), bubble->size());
        EXPECT_FALSE(r.intersects(tag)) << r.y() << " tag " << tag.y();
        EXPECT_LT(r.bottom(), below) << "newest lowest, stacked upwards";
        below = r.top();
    }
    // The tile belongs to the container, and deleting it here also takes it off the parent's child
    // list, so it is not deleted a second time with the page.
    delete tile;
}

TEST(ShareLink, OnlySafeCodesOnHttpsBases)
{
    // A link needs an https base and a code of harmless characters. A missing slash after the base
    // is added, so ".../s" and "abc" give ".../s/abc". Codes with "/", "?" or "#" would change the
    // path, query or fragment, and like an empty code or a missing base they yield no link.
    const struct {
        std::optional<QString> base;
        const char* code;
        std::optional<QString> link;
    } table[] = {
        {QStringLiteral("https://m.example.com/s/"), "Ab_9-x", QStringLiteral("https://m.example.com/s/Ab_9-x")},
        {QStringLiteral("https://m.example.com/s"), "abc", QStringLiteral("https://m.example.com/s/abc")},
        {QStringLiteral("https://m.example.com/s/"), "a/b", std::nullopt},
        {QStringLiteral("https://m.example.com/s/"), "a?b", std::nullopt},
        {QStringLiteral("https://m.example.com/s/"), "a#b", std::nullopt},
        {QStringLiteral("https://m.example.com/s/"), "", std::nullopt},
        {QStringLiteral("http://m.example.com/s/"), "abc", std::nullopt},
        {QStringLiteral("javascript:alert(1)"), "abc", std::nullopt},
        {std::nullopt, "abc", std::nullopt},
    };
    for (const auto& row : table)
        EXPECT_EQ(ConferenceController::shareLinkFor(row.base, row.code), row.link) << row.code;
    // Length is limited as well: 65 permitted letters are already too many.
    EXPECT_FALSE(ConferenceController::shareLinkFor(QStringLiteral("https://m.example.com/"), QString(65, 'a')));
}

TEST_F(SidePanelsTest, InvitationLinkAndFailures)
{
    // The base has no trailing slash, so the final link also shows that one is added on this path.
    page->panelServices.shareLinkBase = [] { return std::optional<QString>(QStringLiteral("https://m.example.com/s")); };
    rtc.roomModuleValue->roomInfo->room_status->roomId = QStringLiteral("8881");
    // A REST error and an unsafe code both end in the alert.
    api->enqueueFailure("bookMeetingShareCode");
    page->inviteClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.tips().empty(); }, 2000));
    EXPECT_EQ(alerts.tips().back().info, l10n::text("request_failure"));
    // The request succeeds, but the code would climb out of the base path. It is refused like a
    // failed request and shareLink stays empty, so the next click asks again.
    api->enqueue("bookMeetingShareCode", {{"status", true}, {"data", {{"share_code", "x/../y"}}}});
    page->inviteClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.tips().size() == 2; }, 2000));
    EXPECT_TRUE(page->shareLink.isEmpty());
    api->enqueue("bookMeetingShareCode", {{"status", true}, {"data", {{"share_code", "Zx12"}}}});
    page->inviteClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->shareLink.isEmpty(); }, 2000));
    EXPECT_EQ(page->shareLink, "https://m.example.com/s/Zx12");
    const auto req = std::get<ZuvanAPI::bookMeetingShareCode>(api->lastRequest("bookMeetingShareCode")->value);
    EXPECT_EQ(req.roomId, "8881");
    // Once known, the link is not fetched again.
    page->inviteClicked();
    // Three requests in total: the failed one, the one with the refused code and the good one. The
    // last click uses the stored link.
    EXPECT_EQ(api->requests().size(), 3u);
}

TEST_F(SidePanelsTest, LeaveAndCopyNumber)
{
    std::vector<QString> commands;
    // Records "close" for ending the meeting and "leave" for any other command.
    page->windowServices.sendRoomCommand = [&](const RTCRoomCommandType& c) {
        commands.push_back(std::holds_alternative<RTCRoomCommandTypeCases::close>(c) ? "close" : "leave");
    };
    rtc.roomModuleValue->roomInfo->room_status->host = QStringLiteral("200");
    page->showLeaveConfirmation();
    ASSERT_EQ(alerts.tips().size(), 1u);
    // A plain member gets no third button, since ending the meeting for everyone is offered to the
    // host. Cancelling sends no command.
    EXPECT_FALSE(alerts.tips()[0].third);
    EXPECT_EQ(alerts.tips()[0].info, l10n::text("leave_tips"));
    alerts.answer(AlertClickType::cancel);
    EXPECT_TRUE(commands.empty());
    rtc.roomModuleValue->roomInfo->room_status->host = QStringLiteral("100");
    // The side window with the chat goes down with the meeting.
    page->chatClicked();
    // The window may be deleted or just hidden when the meeting closes, so a guarded pointer is
    // kept and both results are accepted below.
    QPointer<QWidget> side = page->memberWinVC.data();
    ASSERT_TRUE(side);
    page->showLeaveConfirmation();
    ASSERT_EQ(alerts.tips().size(), 2u);
    EXPECT_EQ(alerts.tips()[1].third, l10n::text("end_meeting"));
    EXPECT_EQ(alerts.tips()[1].thirdHoverColor, QColor(0xff, 0x3e, 0x03));
    alerts.answer(AlertClickType::third);
    EXPECT_EQ(commands, std::vector<QString>{"close"});
    EXPECT_TRUE(page->isCloseBySelf);
    EXPECT_FALSE(page->memberWinVC);
    EXPECT_FALSE(page->chatVC);
    EXPECT_TRUE(!side || !side->isVisible());

    rtc.roomModuleValue->roomInfo->room_status->roomId = QStringLiteral("123456");
    // A known text on the clipboard makes it visible that copying does nothing while a shared
    // screen is the large view.
    QGuiApplication::clipboard()->setText("before");
    page->largeVM = ConferenceViewModel::make(sidePanelMember("300", "Bob", {}, "scSHARE"));
    page->copyRoomNumber();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    page->largeVM = nullptr;
    page->copyRoomNumber();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "123456");
    EXPECT_EQ(toasts.back(), "copy_roomNum_success");
}

TEST_F(SidePanelsTest, BubblesRetireAfterFourSeconds)
{
    // Installed before the message arrives, so the bubble's creation time and the later age checks
    // read the same hand-driven clock.
    testsupport::ManualClock clock;
    clock.setWallTime(QDateTime::fromSecsSinceEpoch(1'800'000'000));
    page->msgListView->resize(300, 400);
    page->didReceiveChat("300", "Bob", "text", "one", false);
    clock.advance(rt::Millis(3900));
    page->retireChatBubbles();
    EXPECT_FALSE(page->msgCellList[0]->isDisappear);
    // 3900 + 100 = 4000 ms: the bubble retires at exactly four seconds, not after them.
    clock.advance(rt::Millis(100));
    page->retireChatBubbles();
    ASSERT_TRUE(page->msgCellList[0]->isDisappear);
    // Already fading: not collected again.
    page->retireChatBubbles();
    clock.advance(rt::Millis(2000));
    // Advancing the clock finishes the fade. One entry in the reuse list shows that the repeated
    // call did not collect the bubble twice.
    EXPECT_TRUE(page->msgCellList.empty());
    ASSERT_EQ(page->reuseMsgCellList.size(), 1u);
    // Both marks are reset, so a reused bubble does not carry over its old age or count as already
    // fading.
    EXPECT_EQ(page->reuseMsgCellList[0]->createTime, 0);
    EXPECT_FALSE(page->reuseMsgCellList[0]->isDisappear);
}

TEST_F(SidePanelsTest, QuickChatBar)
{
    // With the page 600 high this gives 463; the bar is 30 high and ends 107 above the page's
    // bottom.
    const int top = page->height() - 107 - 30;
    page->quickChatCollapseClicked();
    // Collapsed, the small tab peeks in at the left edge and the input bar ends at 0, just outside
    // the page. Opening swaps them: the bar moves to x = 10 and the tab ends at -2.
    EXPECT_EQ(page->btnShowSend->geometry(), QRect(-2, top, 40, 30));
    EXPECT_EQ(page->sendView->geometry().right() + 1, 0);
    // Opening empty: the placeholder rests.
    page->quickChatTabClicked();
    EXPECT_EQ(page->sendView->x(), 10);
    EXPECT_EQ(page->sendView->y(), top);
    EXPECT_EQ(page->btnShowSend->geometry().right() + 1, -2);
    EXPECT_FALSE(page->isInputFocus);
    // isVisibleTo asks whether the widget would show within the page, whatever the state of the
    // page's own window.
    EXPECT_TRUE(page->btnPlaceholder->isVisibleTo(page.get()));
    // A plain member under a restricted chat gets the toast and cannot type.
    setPermission("private_host_only");
    rtc.roomModuleValue->roomInfo->room_status->host = QStringLiteral("200");
    page->placeholderClicked();
    EXPECT_EQ(toasts, QStringList{"forbidden_tips1"});
    EXPECT_FALSE(page->isInputFocus);
    rtc.roomModuleValue->roomInfo->room_status->host = QStringLiteral("100");
    page->placeholderClicked();
    EXPECT_TRUE(page->isInputFocus);
    EXPECT_TRUE(page->txtMsgInput->isVisibleTo(page.get()));
    EXPECT_EQ(page->sendView->palette().color(QPalette::Window), QColor(0x18, 0x1b, 0x29));
    // Collapsing keeps the text; opening again shows it focused.
    page->txtMsgInput->setText("draft");
    page->quickChatCollapseClicked();
    EXPECT_FALSE(page->isInputFocus);
    EXPECT_EQ(page->txtMsgInput->text(), "draft");
    page->quickChatTabClicked();
    // The draft makes the difference: opened empty the bar rests on its placeholder, opened with
    // text it goes straight to typing.
    EXPECT_TRUE(page->isInputFocus);
    // A resize keeps the open geometry.
    page->resize(900, 700);
    EXPECT_EQ(page->sendView->x(), 10);
    // 700 - 107 - 30 = 563: the bar keeps its distance from the bottom edge.
    EXPECT_EQ(page->sendView->y(), 700 - 137);
    // The emoji panel toggles on its own.
    const bool shown = page->scrollView->isVisibleTo(page.get());
    page->emojiButtonClicked();
    // Compared with the state before the click, so the test does not depend on whether the panel
    // starts open.
    EXPECT_NE(page->scrollView->isVisibleTo(page.get()), shown);
}

// The member list names its speakers as their levels come in.
TEST_F(SidePanelsTest, TheSpeakersLineFollowsTheLevels)
{
    // Time moves by hand before each level report, so the result does not hang on how fast the
    // test runs.
    testsupport::ManualClock clock;
    page->sources = {ConferenceViewModel::make(sidePanelMember("100", "Me"), {}),
                     ConferenceViewModel::make(sidePanelMember("200", "Host Ann", "host"), {}),
                     ConferenceViewModel::make(sidePanelMember("300", "Bob"), {})};
    page->memberClicked();
    ASSERT_TRUE(page->memberVC);
    const QString speaking = l10n::text(QStringLiteral("cur_speakers"));
    EXPECT_EQ(page->memberVC->lblCurSpeaker->text(), speaking);
    clock.advance(rt::Millis(300));
    // The report carries the number alone; the line shows "Bob" because the number is looked up
    // among the page's members. A later level of 0 takes the name away again.
    page->didChangeAudioLevel(40, QString(), QStringLiteral("300"));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->memberVC->lblCurSpeaker->text(), speaking + "Bob");
    clock.advance(rt::Millis(300));
    page->didChangeAudioLevel(0, QString(), QStringLiteral("300"));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->memberVC->lblCurSpeaker->text(), speaking);
}

// A language switch keeps the member count on the tool bar and on the
// detached member list's title.
TEST_F(SidePanelsTest, TheMemberCountStaysThroughALanguageSwitch)
{
    page->sources = {ConferenceViewModel::make(sidePanelMember("100", "Me"), {}),
                     ConferenceViewModel::make(sidePanelMember("300", "Bob"), {})};
    // Puts the count of two on the tool bar before the list is detached, so there is a number for
    // the language switch to lose.
    page->updateDataSourceUI(false, std::nullopt, std::nullopt, {});
    page->memberClicked();
    page->detachPane(CurrentPage::member);
    ASSERT_TRUE(page->seperateMemberWinVC);
    for (const char* language : {"zh-Hans", "en"}) {
        // The localizer is shared by the whole process. The expected title is built after the
        // switch, and English comes last, which the literal check at the end relies on.
        l10n::Localizer::shared().setLanguage(QString::fromLatin1(language));
        const QString title = l10n::text(QStringLiteral("member")) + "(2)";
        EXPECT_EQ(page->btnMember->title(), title) << language;
        EXPECT_EQ(page->seperateMemberWinVC->windowTitle(), title) << language;
    }
    // A fixed text, because the comparisons in the loop would also hold if the lookup returned the
    // same untranslated key on both sides.
    EXPECT_EQ(page->btnMember->title(), "Members(2)");
}

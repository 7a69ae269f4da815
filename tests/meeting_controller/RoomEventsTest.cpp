// Room events, the temporary co-host right and incoming chat in the meeting page.

#include "meeting_controller/ConferenceController.h"

#include "FakeMeetingMedia.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"

#include "core/Settings.h"
#include "kit/FlatButton.h"
#include "kit/ProgressHUD.h"
#include "l10n/Localizer.h"
#include "meeting_panels/ChatController.h"
#include "meeting_panels/MeetingMemberController.h"
#include "meeting_panels/MemberRoomPort.h"
#include "meeting_panels/PanelToast.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppJoinRoomItem.h"

#include <QTest>

#include <gtest/gtest.h>


using testsupport::FakeAlertPresenter;
using testsupport::FakeMeetingMedia;
using testsupport::FakeRtcClient;

namespace {

struct RoomEventRebuild {
    std::optional<int> user, other;
    QStringList numbers;
};

class RoomEventPage : public ConferenceController {
public:
    using ConferenceController::ConferenceController;
    QStringList hooks;
    std::vector<RoomEventRebuild> rebuilds;

    void updateDataSourceUI(bool, std::optional<int> user, std::optional<int> other, const QStringList& numbers) override
    {
        rebuilds.push_back({user, other, numbers});
    }

protected:
    bool closeCamera(bool close, bool sendAct) override
    {
        hooks << QStringLiteral("closeCamera %1 %2").arg(close).arg(sendAct);
        return true;
    }
    void stopShareForPresenterChange() override { hooks << "stopShare"; }
};

std::shared_ptr<Participants> roomEventMember(const QString& number, const QString& nick,
                                              const QString& stType = QStringLiteral("normal"))
{
    auto p = std::make_shared<Participants>();
    p->number = number;
    p->nickName = nick;
    p->stType = stType;
    return p;
}

class RoomEventMemberPort final : public MemberRoomPort {
public:
    std::shared_ptr<XmppJoinRoomItem> roomModule() const override { return nullptr; }
    bool sendRoomControl(const RTCRoomControlCommandType&) override { return false; }
    bool renameInRoom(const QString&) override { return false; }
};

class RoomEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::setOwnNumber(QStringLiteral("100"));
        page = std::make_unique<RoomEventPage>(rtc, media);
        page->environment.alerts = &alerts;
        page->pageToast = [this](QWidget*, const QString& text) { toasts << text; };
        page->viewDidLoad();
        auto r = std::make_shared<XmppJoinRoomItem>();
        r->roomInfo = std::make_shared<RoomInfo>();
        r->roomInfo->room_status = std::make_shared<Room_status>();
        r->roomInfo->participants_exist =
            std::vector<std::shared_ptr<Participants>>{roomEventMember("100", "Me"), roomEventMember("200", "Ann")};
        r->myself_info = roomEventMember("100", "Me");
        rtc.roomModuleValue = r;
    }
    void TearDown() override
    {
        page.reset();
        Settings::setOwnNumber(std::nullopt);
    }
    // Lets queued rebuilds finish.
    void settle(size_t expected)
    {
        (void)QTest::qWaitFor([&] { return page->rebuilds.size() >= expected; }, 3000);
        QTest::qWait(20);
    }
    QStringList tipTexts(size_t from = 0) const
    {
        QStringList out;
        const auto all = alerts.tips();
        for (size_t i = from; i < all.size(); ++i) {
            const auto& t = all[i];
            out << t.title.value_or("-") + "|" + t.info.value_or("-") + "|" + QString::number(t.remain);
        }
        return out;
    }

    FakeRtcClient rtc;
    FakeMeetingMedia media;
    FakeAlertPresenter alerts;
    RoomEventMemberPort memberRoom;
    std::unique_ptr<RoomEventPage> page;
    QStringList toasts;
};

} // namespace

TEST_F(RoomEventsTest, RoomEventTable)
{
    const QString setCohost = l10n::text("set_cohost_tips");
    const struct {
        std::optional<int> user, other;
        QStringList numbers;
        bool muted;
        QString presenterSwitch;
        QStringList tips;
        QStringList hooks;
        bool rebuild;
    } table[] = {
        {{}, 5, {"100"}, false, {}, {QStringLiteral("-|%1|3").arg(setCohost)}, {}, true},
        {{}, 5, {"200"}, false, {}, {}, {}, true},
        {{}, 6, {"100"}, false, {}, {"-|" + l10n::text("cancel_cohost_tips") + "|3"}, {}, true},
        {{}, 7, {"100"}, true, {}, {"-|" + l10n::text("set_presenter_tips") + "|3"}, {"closeCamera 0 1"}, true},
        // The user's own menu action: no tips, the mark is consumed, the camera still comes back.
        {{}, 7, {"100"}, true, "100", {}, {"closeCamera 0 1"}, true},
        {{}, 8, {"100"}, false, "100", {}, {}, true},
        {{}, 9, {"200"}, false, {}, {}, {}, true},
        {{}, 2, {}, false, {}, {}, {}, false},
        {{}, 3, {}, false, {}, {}, {}, false},
        {{}, 11, {}, false, {}, {}, {}, false},
        {11, {}, {"200"}, false, {}, {}, {}, false},
        {0, {}, {"200"}, false, {}, {}, {}, true},
        {99, {}, {"200"}, false, {}, {}, {}, true},
    };
    for (const auto& row : table) {
        const size_t before = alerts.tips().size();
        page->hooks.clear();
        page->rebuilds.clear();
        rtc.isRoomVideoMutedValue = row.muted;
        MeetingMemberController members(memberRoom, alerts);
        members.presenterSwitchNum = row.presenterSwitch;
        page->memberVC = &members;
        page->didRoomStatusChange(row.user, row.other, row.numbers);
        settle(row.rebuild ? 1 : 0);
        const std::string what = QStringLiteral("user %1 other %2")
                                     .arg(row.user.value_or(-1))
                                     .arg(row.other.value_or(-1))
                                     .toStdString();
        EXPECT_EQ(tipTexts(before), row.tips) << what;
        EXPECT_EQ(page->hooks, row.hooks) << what;
        ASSERT_EQ(page->rebuilds.size(), row.rebuild ? 1u : 0u) << what;
        EXPECT_TRUE(members.presenterSwitchNum.isEmpty() || row.other != 7) << what;
        if (row.rebuild) {
            EXPECT_EQ(page->rebuilds[0].user, row.user);
            EXPECT_EQ(page->rebuilds[0].other, row.other);
            EXPECT_EQ(page->rebuilds[0].numbers, row.numbers);
        }
    }
}

TEST_F(RoomEventsTest, NoRoomNoAnswer)
{
    rtc.roomModuleValue = nullptr;
    page->didRoomStatusChange(std::nullopt, 5, {"100"});
    QTest::qWait(30);
    EXPECT_TRUE(alerts.tips().empty());
    EXPECT_TRUE(page->rebuilds.empty());
}

TEST_F(RoomEventsTest, JoinLockChatPermissionAndShareEnd)
{
    rtc.roomModuleValue->roomInfo->room_status->joinLock = true;
    page->didRoomStatusChange(std::nullopt, 2, {});
    EXPECT_TRUE(page->btnInvite->isHidden());
    EXPECT_EQ(page->inviteWidth, 0);
    rtc.roomModuleValue->roomInfo->room_status->joinLock = false;
    page->didRoomStatusChange(std::nullopt, 2, {});
    EXPECT_FALSE(page->btnInvite->isHidden());
    EXPECT_EQ(page->inviteWidth, 85);

    // A plain member under private-to-host chat gets the restricted placeholder; the panel follows.
    ChatController chat;
    page->chatVC = &chat;
    page->chatMemList = {roomEventMember("100", "Me"), roomEventMember("200", "Ann")};
    rtc.roomModuleValue->roomInfo->room_status->chatPermission = QStringLiteral("private_host_only");
    page->didRoomStatusChange(std::nullopt, 11, {});
    EXPECT_EQ(page->btnPlaceholder->title(), l10n::text("forbidden_tips"));
    EXPECT_EQ(chat.chat_authority, ChatAuthority::privateToHost);
    rtc.roomModuleValue->roomInfo->room_status->chatPermission = QStringLiteral("free");
    page->didRoomStatusChange(std::nullopt, 11, {});
    EXPECT_EQ(page->btnPlaceholder->title(), l10n::text("input_placeholder"));
    // A host keeps the placeholder.
    rtc.roomModuleValue->roomInfo->room_status->host = QStringLiteral("100");
    page->btnPlaceholder->setTitle("kept");
    rtc.roomModuleValue->roomInfo->room_status->chatPermission = QStringLiteral("no_chatting");
    page->didRoomStatusChange(std::nullopt, 11, {});
    EXPECT_EQ(page->btnPlaceholder->title(), "kept");
    EXPECT_EQ(chat.chat_authority, ChatAuthority::forbidden);
    page->chatVC = nullptr;

    // The member whose share is large leaves: toast with the name (kept as text).
    page->largeVM = ConferenceViewModel::make(roomEventMember("300", "<b>Bo</b>", "scSHARE"));
    rtc.isRoomVideoMutedValue = true;
    page->hooks.clear();
    page->didRoomStatusChange(std::nullopt, 10, {"300"});
    EXPECT_EQ(toasts, QStringList{"<b>Bo</b>" + l10n::text("share_end_tips")});
    EXPECT_EQ(page->hooks, QStringList{"closeCamera 0 1"});
    // Presenter set for another member while sharing: the own share stops.
    page->largeVM = nullptr;
    page->hasShareWinVM = true;
    page->hooks.clear();
    page->didRoomStatusChange(std::nullopt, 7, {"200"});
    EXPECT_EQ(page->hooks, QStringList{"stopShare"});
    EXPECT_TRUE(alerts.tips().empty());
}

// The notice that another member's share ended stays a while: the tool bar
// beneath takes clicks meanwhile, Share included, as it is drawn.
TEST_F(RoomEventsTest, TheToolBarTakesClicksWhileTheShareEndNoticeShows)
{
    page->pageToast = showPanelToast;
    page->resize(950, 620);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->largeVM = ConferenceViewModel::make(roomEventMember("300", "Bo", "scSHARE"));
    page->didRoomStatusChange(std::nullopt, 10, {"300"});
    page->largeVM = nullptr;
    ASSERT_NE(page->findChild<ProgressHUD*>(), nullptr) << "no notice";
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->btnShareScreen->isVisible() && page->btnShareScreen->isEnabled());
    int clicks = 0;
    QObject::connect(page->btnShareScreen, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    const QPoint at = page->btnShareScreen->mapTo(page.get(), page->btnShareScreen->rect().center());
    QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(page->findChild<ProgressHUD*>(), nullptr) << "the notice went before the click";
}

TEST_F(RoomEventsTest, TemporaryCohost)
{
    page->didTemporaryCohostGranted(QStringLiteral("12:30"));
    settle(1);
    ASSERT_EQ(page->rebuilds.size(), 1u);
    EXPECT_EQ(page->rebuilds[0].other, 5);
    EXPECT_EQ(page->rebuilds[0].numbers, QStringList{"100"});
    EXPECT_EQ(tipTexts(), QStringList{l10n::text("temp_cohost_title") + "|" + l10n::text("temp_cohost_info")
                                      + "12:30|10"});
    page->didTemporaryCohostExpired();
    settle(2);
    EXPECT_EQ(page->rebuilds.back().other, 6);
    EXPECT_EQ(tipTexts().back(), "-|" + l10n::text("temp_cohost_expired") + "|10");
}

TEST_F(RoomEventsTest, ReceivedChatCountsWhileTheChatIsClosed)
{
    rtc.currentSidValue = QStringLiteral("sid-1");
    page->roomNum = QStringLiteral("8881");
    // The name comes from the roster for a known sender.
    page->didReceiveChat("200", "Spoofed", "text", "hi", true);
    ASSERT_EQ(page->msgList.size(), 1u);
    const auto& m = page->msgList[0];
    EXPECT_EQ(m.nickName, "Ann");
    EXPECT_EQ(m.number, "200");
    EXPECT_EQ(m.toNumber, "100");
    EXPECT_EQ(m.toNickName, "Me");
    EXPECT_EQ(m.sessionId, "sid-1");
    EXPECT_EQ(m.roomId, "8881");
    EXPECT_FALSE(m.timeStr.isEmpty());
    EXPECT_EQ(page->unread, 1);
    EXPECT_EQ(page->btnUnread->title(), "1");
    EXPECT_FALSE(page->btnUnread->isHidden());
    page->didReceiveChat("999", "Guest", "text", "yo", false);
    EXPECT_EQ(page->msgList[1].nickName, "Guest");
    EXPECT_TRUE(page->msgList[1].toNumber.isEmpty());
    EXPECT_TRUE(page->msgList[1].timeStr.isEmpty());
    for (int i = 2; i < 100; ++i)
        page->didReceiveChat("200", "Ann", "text", "x", false);
    EXPECT_EQ(page->btnUnread->title(), "99+");

    // With the chat open nothing is counted and the panel shows the list.
    ChatController chat;
    page->chatVC = &chat;
    page->didReceiveChat("200", "Ann", "emoji", "[:okHand]", false);
    EXPECT_EQ(page->unread, 100);
    EXPECT_EQ(chat.msgList().size(), 101u);
    page->chatVC = nullptr;
}

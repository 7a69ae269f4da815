/*
 * Puts calls, meeting invitations, links and share requests into the application object and checks
 * which alert, window, join or share comes out. The fixture signs in user 8000, builds the
 * application and clears the log, so a test sees only its own entries. Fakes hold the accept and
 * refuse closures of the last alert and the fields of the last page opened, and the tests use them
 * in place of a user's clicks. Delayed steps run when the test advances its clock, and work handed
 * to the event loop runs when the test processes events.
 */
#include "ShellFixture.h"

#include "l10n/Localizer.h"
#include "signalling/models/XmppInviteRoomItem.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <thread>
#include <utility>
#include <vector>

using namespace shelltest;

namespace {

// The defaults give a plain invitation to a meeting. isP2P marks a direct call that is being
// turned into a meeting, and multiCast a request to move a running share.
std::shared_ptr<XmppInviteRoomItem> invitation(const QString& room, bool isP2P = false, bool multiCast = false)
{
    auto item = std::make_shared<XmppInviteRoomItem>();
    item->roomId = room;
    item->isP2P = isP2P;
    item->isMultiCastAllowed = multiCast;
    return item;
}

// Camera and microphone questions that stay open until the test answers
// them; counts the questions still subscribed to.
class AnswerLaterPermissions final : public PermissionService {
public:
    // Nothing is counted until somebody subscribes. The observer is then kept for answerAll, and
    // the count falls again when the subscription ends. The closures hold a bare pointer to this
    // object, so it must outlive the subscriptions.
    rx::Single<bool> mediaAccess(MediaType) override
    {
        return rx::Single<bool>::create([this](const rx::SingleObserver<bool>& o) {
            open.push_back(o);
            ++live;
            return rx::Disposable([this] { --live; });
        });
    }
    rx::Single<bool> screenCaptureAccess() override { return rx::Single<bool>::just(true); }
    bool isAccessibilityTrusted(bool) override { return true; }
    void openSystemSettings(PrivacyPane) override {}

    // The list is emptied before the first answer goes out, so a question asked in reply lands in
    // the new list and is not touched by this loop. Observers whose subscription has already ended
    // are still in the list and are called as well.
    void answerAll(bool granted)
    {
        for (const auto& o : std::exchange(open, {}))
            o.onSuccess(granted);
    }

    // Falls when a subscription ends, while the list below keeps its entries until they are
    // answered. A difference between the two therefore shows questions that were dropped without
    // an answer.
    int live = 0;
    std::vector<rx::SingleObserver<bool>> open;
};

class CallsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The own number and the cached user are set before the application is built, and the log
        // is cleared last so that building it leaves no entries behind.
        Settings::setOwnNumber(QStringLiteral("8000"));
        Settings::setCheckVideo(false);
        auto user = std::make_shared<UserItem>();
        user->qpNum = QStringLiteral("8000");
        user->nickName = QStringLiteral("Me");
        AppDataCache::shared().curUser = user;
        makeApp();
        log->clear();
    }
    // The latest tips alert's message, "" when none was asked for.
    QString lastAlertInfo() const
    {
        // Only the latest alert is looked at, so a test that expects a new message must make sure
        // the text differs from the one before.
        const auto tips = alerts.tips();
        return tips.empty() ? QString() : tips.back().info.value_or(QString());
    }
    // Leaves out records and permission entries, so the lists compared below hold just screens,
    // client calls and the meeting notices.
    QStringList ui() const { return entries({"ui.", "rtc.", "notify.k", "notify.kP2P"}); }
};

} // namespace

TEST_F(CallsTest, AnIncomingCallShowsOneAlertTopRight)
{
    app->handleIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), QStringLiteral("av"), true);
    ASSERT_TRUE(app->callPanel());
    EXPECT_TRUE(app->callPanelShowsCall());
    QWidget* window = callUi->lastAlert->window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // The window's left edge lies 300 pixels in from the right edge of the usable screen, and its
    // lower edge 220 below the top. QRect::bottom() is the last row inside the rectangle, one less
    // than top plus height, hence the + 1.
    EXPECT_EQ(window->frameGeometry().left(), visible.x() + visible.width() - 300);
    EXPECT_EQ(window->frameGeometry().bottom() + 1, visible.y() + 220);
    EXPECT_EQ(log->entries(), (QStringList{"ui.alert.make call", "ui.alert.show"}));

    // A second caller hears busy; the alert stays the first one's.
    log->clear();
    auto* first = callUi->lastAlert;
    app->handleIncomingCall(QStringLiteral("8003"), QStringLiteral("Eve"), {}, true);
    // The busy answer goes to the second caller's number and no alert entry appears. The unchanged
    // pointer below shows that the first alert was not replaced.
    EXPECT_EQ(ui(), QStringList{"rtc.refuseDirectCall 8003"});
    EXPECT_EQ(callUi->lastAlert, first);
}

TEST_F(CallsTest, NothingShowsWhileSignedOut)
{
    // The cached user from SetUp is still there, so the empty own number alone has to keep both
    // the call and the invitation from showing.
    Settings::setOwnNumber(QString());
    app->handleIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), {}, true);
    app->handleRoomCommand(invitation(QStringLiteral("555")));
    EXPECT_FALSE(app->callPanel());
    EXPECT_TRUE(log->entries().isEmpty());
}

TEST_F(CallsTest, AcceptingOpensTheCallWindow)
{
    // The first five flags are what the devices, the permissions and the caller offer; the last
    // three are what the call page must then hold back. A microphone that is allowed but not
    // present counts the same as one that was refused.
    struct Row {
        const char* name;
        bool camera, microphone, videoDevices, inputDevices, callerVideo;
        bool banVideo, banMic, remoteBanVideo;
    };
    const Row rows[] = {
        {"everything granted", true, true, true, true, true, false, false, false},
        {"caller without video", true, true, true, true, false, false, false, true},
        {"camera refused", false, true, true, true, true, true, false, false},
        {"no microphone present", true, true, true, false, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        permissions->camera = row.camera;
        permissions->microphone = row.microphone;
        callUi->videoDevices = row.videoDevices;
        callUi->inputDevices = row.inputDevices;
        // A page left over from the row before would satisfy the check below even if this row
        // opened none.
        callUi->lastCallPage.reset();
        app->handleIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), QStringLiteral("av"),
                                row.callerVideo);
        ASSERT_TRUE(callUi->lastAlert && callUi->lastAlert->accept);
        callUi->lastAlert->accept();
        EXPECT_FALSE(app->callPanel());
        ASSERT_TRUE(callUi->lastCallPage);
        const auto& page = *callUi->lastCallPage;
        EXPECT_EQ(page.contactItem.name, QStringLiteral("Bob"));
        EXPECT_EQ(page.contactItem.num, QStringLiteral("8002"));
        EXPECT_EQ(page.contactItem.avatarID, QStringLiteral("av"));
        EXPECT_EQ(page.contactItem.qpnum, QStringLiteral("8000"));
        EXPECT_EQ(page.callType, CallType::incoming);
        EXPECT_EQ(page.banVideo, row.banVideo);
        EXPECT_EQ(page.banMic, row.banMic);
        EXPECT_EQ(page.remoteBanVideo, row.remoteBanVideo);
        EXPECT_FALSE(page.remoteBanMic);
        EXPECT_EQ(page.title, l10n::text(QStringLiteral("waiting_pickup")));
        QWidget* window = callUi->conferenceWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->size(), QSize(950, 620));
        EXPECT_EQ(window->minimumSize(), QSize(950, 620));
        // Lets work that accepting has put off finish before the next row raises its alert.
        QCoreApplication::processEvents();
    }
}

TEST_F(CallsTest, AcceptingDuringAMeetingRefusesAndTheNextCallRaisesANewAlert)
{
    // With the client already in a call, accepting must refuse the caller, tell the user and close
    // the alert without opening a page.
    rtc->presenceValue = RTCPresenceStatus::call;
    app->handleIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), {}, true);
    callUi->lastAlert->accept();
    EXPECT_EQ(lastAlertInfo(), l10n::text(QStringLiteral("call_fail_error08")));
    EXPECT_FALSE(app->callPanel());
    EXPECT_FALSE(callUi->lastCallPage);
    EXPECT_EQ(log->matching("rtc.refuseDirectCall"), QStringList{"rtc.refuseDirectCall 8002"});
    QCoreApplication::processEvents();
    app->handleIncomingCall(QStringLiteral("8004"), QStringLiteral("Ann"), {}, true);
    EXPECT_TRUE(app->callPanel());
    // Two in all: the refused call's alert and a new one. A leftover alert would have made the
    // second caller hear busy instead.
    EXPECT_EQ(log->matching("ui.alert.make").size(), 2);
}

TEST_F(CallsTest, OnlyTheLastAnsweredCallWaitsForItsCameraAndMicrophoneAnswers)
{
    // The application built in SetUp has the ordinary fake, so a new one is built after the
    // exchange. Each accepted call then asks two questions, camera and microphone, which stay
    // open.
    auto answers = std::make_shared<AnswerLaterPermissions>();
    permissionService = answers;
    makeApp();
    const QStringList callers{QStringLiteral("8002"), QStringLiteral("8003"), QStringLiteral("8004"),
                              QStringLiteral("8005")};
    for (const QString& caller : callers) {
        SCOPED_TRACE(caller.toStdString());
        app->handleIncomingCall(caller, QStringLiteral("Caller ") + caller, {}, true);
        ASSERT_TRUE(callUi->lastAlert && callUi->lastAlert->accept);
        callUi->lastAlert->accept();
        QCoreApplication::processEvents();
        // An earlier answer's questions end with the next answer.
        EXPECT_EQ(answers->live, 2);
    }
    // Four calls with two questions each have left eight observers in the list, and all are
    // answered. Just the last pair is still subscribed, so one page opens, for 8005. Were the
    // earlier answers still wanted, four pages would open.
    answers->answerAll(true);
    EXPECT_EQ(answers->live, 0);
    EXPECT_EQ(log->matching("ui.openCallPage").size(), 1);
    ASSERT_TRUE(callUi->lastCallPage);
    EXPECT_EQ(callUi->lastCallPage->contactItem.num, callers.back());
}

TEST_F(CallsTest, HangUpSynergyAndOtherDevicesCloseOnlyTheirKindOfAlert)
{
    app->handleRoomCommand(invitation(QStringLiteral("555")));
    ASSERT_TRUE(app->callPanel());
    // The open alert is an invitation, so neither the hang-up nor the synergy message, both meant
    // for direct calls, may close it. The user is still told that another device acted.
    app->handleHangupCall();
    app->handleP2PSynergy(std::nullopt);
    EXPECT_TRUE(app->callPanel());
    EXPECT_EQ(lastAlertInfo(), l10n::text(QStringLiteral("other_device_action")));
    app->handleOtherDevice(true);
    EXPECT_FALSE(app->callPanel());
    EXPECT_EQ(lastAlertInfo(), l10n::text(QStringLiteral("other_device_accept")));

    app->handleIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), {}, true);
    // The other way round: with a direct call open, the message meant for invitations leaves the
    // alert alone, and the synergy message closes it.
    app->handleOtherDevice(false);
    EXPECT_TRUE(app->callPanel());
    app->handleP2PSynergy(true);
    EXPECT_FALSE(app->callPanel());

    app->handleIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), {}, true);
    app->handleHangupCall();
    EXPECT_FALSE(app->callPanel());
    // Refusing clears the alert so that the next call shows.
    app->handleIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), {}, true);
    // The closure belongs to the newest alert. Had an earlier one stayed open, the call just above
    // would have been refused as busy.
    callUi->lastAlert->refuse();
    EXPECT_FALSE(app->callPanel());
    QCoreApplication::processEvents();
}

TEST_F(CallsTest, JoinFieldsPerRoad)
{
    // An accepted invitation.
    app->handleRoomCommand(invitation(QStringLiteral("123 456")));
    callUi->lastAlert->accept();
    ASSERT_TRUE(callUi->lastJoinFields);
    {
        // The room number loses its spaces on the way, "123 456" becoming "123456", and no device
        // is held back for a plain invitation.
        const auto& f = *callUi->lastJoinFields;
        EXPECT_FALSE(f.isP2PToRoom);
        EXPECT_EQ(f.callType, CallType::invite_join_room);
        EXPECT_EQ(f.roomNum, QStringLiteral("123456"));
        EXPECT_EQ(f.roomPwd, QString());
        EXPECT_FALSE(f.banVideo || f.banMic || f.isStopRecvAudio || f.isFromJoin || f.isScreenOnly ||
                     f.isWirelessScreenJoin || f.inviteMain);
    }
    // The alert closes before the conference page opens, and the close command to the room goes
    // out only after the page is there.
    EXPECT_EQ(ui(), (QStringList{"ui.alert.make invitation", "ui.alert.show", "ui.alert.close",
                                 "ui.openConferencePage", "rtc.sendRoomCommand close", "ui.roomCall 000"}));
    EXPECT_EQ(callUi->conferenceWindow()->minimumSize(), QSize(950, 620));

    // A direct call turned into the meeting, even with an alert open.
    log->clear();
    callUi->lastJoinFields.reset();
    callUi->content = CallUi::ConferenceContent::call;
    // The state of the running call has to carry over into the meeting: video and received audio
    // are held back there, the microphone is not.
    callUi->call = CallUi::CallState{true, false, true, false, false};
    app->handleIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), {}, true);
    // Set only so that the check further down can see the move into the meeting clear it.
    AppDataCache::shared().nickName = QStringLiteral("Guest");
    app->handleRoomCommand(invitation(QStringLiteral(" 77 88 "), true));
    // The join waits 500 ms on the fixture's clock. Stopping at 499 and then adding 1 pins the
    // delay from both sides.
    clock.advance(rt::Millis(499));
    EXPECT_FALSE(callUi->lastJoinFields);
    clock.advance(rt::Millis(1));
    ASSERT_TRUE(callUi->lastJoinFields);
    {
        const auto& f = *callUi->lastJoinFields;
        EXPECT_TRUE(f.isP2PToRoom);
        EXPECT_EQ(f.callType, CallType::invite_join_room);
        EXPECT_EQ(f.roomNum, QStringLiteral("7788"));
        EXPECT_TRUE(f.banVideo);
        EXPECT_FALSE(f.banMic);
        EXPECT_TRUE(f.isStopRecvAudio);
    }
    EXPECT_EQ(AppDataCache::shared().nickName, QString());
    // The call alert is made and shown but no closing entry follows, since this kind of invitation
    // goes past an open alert. The notice is posted before the call is cleaned up, and the
    // conference page opens after that.
    EXPECT_EQ(ui(), (QStringList{"ui.alert.make call", "ui.alert.show", "ui.hideDesktopToolWindow",
                                 "notify.kP2PToRoomNotify", "ui.clean 0", "ui.openConferencePage",
                                 "rtc.sendRoomCommand close", "ui.roomCall 000"}));

    // A link: asked first, camera as saved.
    QCoreApplication::processEvents();
    log->clear();
    callUi->lastJoinFields.reset();
    // With the camera saved as on, the join fields below must not ban video.
    Settings::setCheckVideo(true);
    app->joinMeetingFromLink(QStringLiteral("12 34"), QStringLiteral("pw"));
    // A link comes from outside the program, so nothing may join before the user has confirmed.
    EXPECT_FALSE(callUi->lastJoinFields);
    const auto tips = alerts.tips();
    ASSERT_FALSE(tips.empty());
    EXPECT_TRUE(tips.back().info->contains(QStringLiteral("1234")));
    EXPECT_TRUE(tips.back().cancel.has_value());
    EXPECT_FALSE(tips.back().countdown);
    alerts.answer(AlertClickType::confirm);
    ASSERT_TRUE(callUi->lastJoinFields);
    {
        const auto& f = *callUi->lastJoinFields;
        EXPECT_FALSE(f.isP2PToRoom);
        EXPECT_EQ(f.callType, CallType::join_room);
        EXPECT_EQ(f.roomNum, QStringLiteral("1234"));
        EXPECT_EQ(f.roomPwd, QStringLiteral("pw"));
        EXPECT_FALSE(f.banVideo);
    }
}

TEST_F(CallsTest, InvitationsAndLinksWhileNotOnline)
{
    // The invitation may still show in this state. It is accepting it that fails, with a message
    // instead of a join.
    rtc->presenceValue = RTCPresenceStatus::call;
    app->handleRoomCommand(invitation(QStringLiteral("555")));
    callUi->lastAlert->accept();
    EXPECT_EQ(lastAlertInfo(), l10n::text(QStringLiteral("call_fail_error08")));
    // The invitation stays open for a refusal.
    EXPECT_TRUE(app->callPanel());
    EXPECT_TRUE(log->matching("ui.alert.close").isEmpty());
    // Another invitation meanwhile is dropped.
    app->handleRoomCommand(invitation(QStringLiteral("556")));
    // The count is still 1, because the second invitation found an alert open and, unlike a second
    // direct call, was dropped without any answer being checked here.
    EXPECT_EQ(log->matching("ui.alert.make").size(), 1);
    callUi->lastAlert->refuse();
    EXPECT_FALSE(app->callPanel());
    QCoreApplication::processEvents();

    log->clear();
    app->joinMeetingFromLink(QStringLiteral("1234"), QString());
    // The presence is looked at after the user confirms, so the question is asked first and the
    // failure message follows it.
    alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(lastAlertInfo(), l10n::text(QStringLiteral("call_fail_error08")));
    EXPECT_TRUE(log->matching("ui.").isEmpty());

    // Declined, or nobody signed in: nothing joins.
    rtc->presenceValue = RTCPresenceStatus::online;
    app->joinMeetingFromLink(QStringLiteral("1234"), QString());
    alerts.answer(AlertClickType::cancel);
    AppDataCache::shared().curUser = nullptr;
    // The number of alerts is taken beforehand, because earlier ones stay in the list. An equal
    // number afterwards means that the link did not even raise the question.
    const auto asked = alerts.tips().size();
    app->joinMeetingFromLink(QStringLiteral("1234"), QString());
    EXPECT_EQ(alerts.tips().size(), asked);
    EXPECT_TRUE(log->matching("ui.").isEmpty());
}

TEST_F(CallsTest, AShareMovesIntoAMeetingOnlyWhenTheUserAgrees)
{
    // The space in the number matters here: unlike a join, a share passes "900 1" on unchanged, as
    // the entries expected below show.
    const auto item = invitation(QStringLiteral("900 1"), false, true);

    // A call sharing without a share bar: nothing at all.
    callUi->content = CallUi::ConferenceContent::call;
    callUi->call = CallUi::CallState{false, false, false, false, true};
    callUi->home.hasHome = true;
    // The values are chosen to be told apart later: 42 turns up in the share entry, 7 as the pid
    // and the first flag as isScreen.
    callUi->homeSource = CallUi::ShareSource{42, 7, true, false};
    app->handleRoomCommand(item);
    ASSERT_TRUE(alerts.answer(AlertClickType::confirm));
    // Twice the 500 ms delay of an agreed share, so one started by mistake would have left its
    // entries by now.
    clock.advance(rt::Millis(1000));
    EXPECT_TRUE(ui().isEmpty());
    EXPECT_FALSE(app->isMultiShare());

    // Declined: nothing.
    callUi->content = CallUi::ConferenceContent::none;
    callUi->home = {true, true, true, false};
    app->handleRoomCommand(item);
    EXPECT_TRUE(alerts.tips().back().info->contains(QStringLiteral("900 1")));
    alerts.answer(AlertClickType::cancel);
    clock.advance(rt::Millis(1000));
    EXPECT_TRUE(ui().isEmpty());

    // A share from the home page, agreed.
    app->handleRoomCommand(item);
    alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(app->isMultiShare());
    // The old call's resources are released at once. The share itself starts only after the delay,
    // which is why the list grows in two steps.
    EXPECT_EQ(ui(), QStringList{"rtc.clearP2PResource"});
    clock.advance(rt::Millis(500));
    EXPECT_EQ(ui(), (QStringList{"rtc.clearP2PResource", "ui.setHomeShareNumber 900 1",
                                 "rtc.startWirelessShare 8000 900 1 Me 42 11010"}));
    EXPECT_EQ(rtc->lastShare.pid, 7);
    EXPECT_TRUE(rtc->lastShare.isScreen);

    // The share model gone before the delayed start: no share.
    log->clear();
    app->handleRoomCommand(item);
    alerts.answer(AlertClickType::confirm);
    // The source is taken away between the consent and the delayed start. It therefore has to be
    // looked up again when the delay ends, and the release of the resources is all that remains.
    callUi->homeSource.reset();
    clock.advance(rt::Millis(500));
    EXPECT_EQ(ui(), QStringList{"rtc.clearP2PResource"});
}

TEST_F(CallsTest, CallbacksFromAnotherThreadTouchTheScreensOnTheMainThread)
{
    app->setupSDK();
    auto events = rtc->events();
    ASSERT_TRUE(events);
    log->clear();
    // The thread is joined before anything is checked, so all three callbacks have returned while
    // this thread has not yet processed an event.
    std::thread([events] {
        events->didIncomingCall(QStringLiteral("8002"), QStringLiteral("Bob"), {}, true);
        events->didRecvRoomCommand(invitation(QStringLiteral("555")));
        events->didHangupCall();
    }).join();
    // Any screen entry at this point would come from the other thread. The record of the call is
    // written there directly and does not wait for the main thread, so it is already present.
    EXPECT_TRUE(log->matching("ui.").isEmpty());
    EXPECT_EQ(log->matching("record.4 收到p2p通话邀请").size(), 1);
    QCoreApplication::processEvents();
    // The call showed; the invitation found it open; the hang-up closed it.
    EXPECT_EQ(log->matching("ui."), (QStringList{"ui.alert.make call", "ui.alert.show", "ui.alert.close"}));
    EXPECT_FALSE(app->callPanel());
}

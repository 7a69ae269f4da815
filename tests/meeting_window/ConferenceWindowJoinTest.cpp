/*
 * Exercises joining, creating and rejoining meetings through the conference window, including its
 * watchdog, failure alerts, clean-up and recovery after login. The fixture's open() builds a
 * window with a fresh fake page, and roomCall() then starts the request and the 30-count watchdog.
 * A result comes back either through the fake RTC client from a worker thread or by calling
 * joinRoomComplete() directly. The tests follow it to the page, the alerts, the call records in a
 * temporary database and the delayed leave. The database, alerts and RTC call list survive open(),
 * so table tests mostly compare counts taken before and after.
 */
#include "FakeConferencePages.h"
#include "MeetingWindowTestSupport.h"

#include "core/LogManagerHelper.h"
#include "data/DBProvider.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceWindowController.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeRtcClient.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

using mwtest::FakeMeetingPage;
using mwtest::OwnNumber;

namespace {

// Runs the main loop until `done` holds (at most five seconds, stretched).
bool joinSpinUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(testsupport::waitBound(5000));
    // The waiting thread has to pump its own event loop, because results queued from a worker run
    // there. The short sleep gives the worker time to progress.
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The condition is evaluated once more, so one that came true just as the deadline expired
    // still counts as success.
    return done();
}

QString tipsOf(const QString& titleKey, const QString& infoKey)
{
    // An empty key stands for no title and is not looked up, which gives "tips |" and then the
    // translated message.
    return "tips " + (titleKey.isEmpty() ? QString() : l10n::text(titleKey)) + "|" + l10n::text(infoKey);
}

// Declaration order matters here. The window holds raw pointers to the alerts and the database, so
// it is declared after both and destroyed before them. The temporary directory precedes the
// database, so the database object is gone before the directory is removed.
struct JoinFixture : ::testing::Test {
    testsupport::ManualClock clock;
    testsupport::FakeRtcClient rtc;
    testsupport::FakeAlertPresenter alerts;
    OwnNumber own{QString("38600001")};
    QTemporaryDir dir;
    std::unique_ptr<DBProvider> db;
    std::unique_ptr<ConferenceWindowController> window;
    std::shared_ptr<FakeMeetingPage> page;
    QStringList leaves;
    int contactJoinCleared = 0;
    std::vector<nlohmann::json> records;
    rx::Disposable recordSub;

    void SetUp() override
    {
        // The table is created before a window gets the database pointer, so a join can write its
        // record straight away.
        db = std::make_unique<DBProvider>(dir.filePath("join.sqlite"));
        db->createCallRecordTableIfNeeded();
        open();
        recordSub = LogManagerHelper::observeRecords([this](int, const nlohmann::json& r) { records.push_back(r); });
    }
    // The log observer captures this, so it has to go before records is destroyed.
    void TearDown() override { recordSub.dispose(); }

    // A fresh window with a fresh meeting page and the usual join fields.
    void open()
    {
        // The old window is destroyed first. With the assignment alone, the new controller would
        // be constructed while the old one was still alive, and for a moment two windows would
        // share the same client and alerts.
        window.reset();
        window = std::make_unique<ConferenceWindowController>(rtc);
        window->alerts = &alerts;
        window->records = db.get();
        window->effectiveNickName = [] { return QStringLiteral("Ann"); };
        window->clearContactJoin = [this] { ++contactJoinCleared; };
        window->isMultiShare = [] { return false; };
        // Leaving is captured by this hook, so tests look for it in leaves and not in the client's
        // call list.
        window->sendRoomLeave = [this] { leaves << "leave"; };
        page = std::make_shared<FakeMeetingPage>();
        window->setMeetingPage(page);
        window->roomNum = "900100";
        window->roomPwd = "pw";
        // The video ban is set but the microphone ban is not, which is why the facade calls in the
        // tests begin their flags with "true false".
        window->banVideo = true;
        window->isStopRecvAudio = true;
    }

    QStringList joinCalls() const
    {
        QStringList out;
        // Both prefixes are needed, because "rejoinRoom" does not start with "joinRoom". Other
        // client calls, such as presence changes, are skipped so that joins can be counted alone.
        for (const auto& c : rtc.calls())
            if (c.startsWith("joinRoom") || c.startsWith("rejoinRoom"))
                out << c;
        return out;
    }
    std::size_t roomRecords() const { return db->queryAllRoomRecord().size(); }
    std::vector<CallRecord> shareRecords() const { return db->queryAllShareRecord(); }
    bool logged(const QString& message, const char* key, const char* value) const
    {
        // A record without the key reads as an empty string and simply fails to match.
        for (const auto& r : records)
            if (QString::fromStdString(r.value("message", "")) == message && r.value(key, "") == value)
                return true;
        return false;
    }
};

} // namespace

TEST_F(JoinFixture, CallTypeAndRejoinChooseTheFacadeCallAndProgress)
{
    struct Case {
        CallType type;
        bool rejoin;
        bool p2pToRoom;
        QString call;     // empty: no facade call
        QString progress; // empty: no progress alert
    };
    const QString flags = "true false %1 true false"; // camera off, mic on, stop-receive, screen-only, wireless
    // Creating and quick meetings use our own number and an empty password, hence the two spaces
    // after "Ann"; joins use the room number and "pw". The stop-receive flag is passed as true for
    // invitations alone, although the window has it set in every row. Progress is suppressed for a
    // rejoin and for a call that turns into a room. The types call and incoming reach neither the
    // facade nor the progress alert.
    const Case cases[] = {
        {CallType::create_room, false, false, "joinRoom 38600001 Ann  " + flags.arg("false"), "starting_meeting"},
        {CallType::quick_meeting, false, false, "joinRoom 38600001 Ann  " + flags.arg("false"), "starting_meeting"},
        {CallType::join_room, false, false, "joinRoom 900100 Ann pw " + flags.arg("false"), "joining_meeting"},
        {CallType::invite_join_room, false, false, "joinRoom 900100 Ann pw " + flags.arg("true"), "joining_meeting"},
        {CallType::invite_join_room, false, true, "joinRoom 900100 Ann pw " + flags.arg("true"), ""},
        {CallType::call, false, false, "", ""},
        {CallType::incoming, false, false, "", ""},
        {CallType::create_room, true, false, "rejoinRoom 38600001 Ann  " + flags.arg("false"), ""},
        {CallType::quick_meeting, true, false, "rejoinRoom 38600001 Ann  " + flags.arg("false"), ""},
        {CallType::join_room, true, false, "rejoinRoom 900100 Ann pw " + flags.arg("false"), ""},
        {CallType::invite_join_room, true, false, "rejoinRoom 900100 Ann pw " + flags.arg("true"), ""},
        {CallType::incoming, true, false, "", ""},
    };
    for (const auto& c : cases) {
        // The rows share one window, client and alert list, so each row is judged by what it adds.
        const std::size_t before = joinCalls().size();
        const int alertsBefore = alerts.calls().size();
        window->callType = c.type;
        window->isP2PToRoom = c.p2pToRoom;
        // The arguments are, in order, rejoin, screen-only and wireless, as the log line checked
        // at the end of the test shows.
        window->roomCall(c.rejoin, true, false);
        const auto calls = joinCalls();
        const QString what = QString("type %1 rejoin %2").arg(int(c.type)).arg(c.rejoin);
        if (c.call.isEmpty()) {
            EXPECT_EQ(calls.size(), before) << what.toStdString();
        } else {
            ASSERT_EQ(calls.size(), before + 1) << what.toStdString();
            EXPECT_EQ(calls.back(), c.call) << what.toStdString();
        }
        const auto newAlerts = alerts.calls().mid(alertsBefore);
        EXPECT_EQ(newAlerts, c.progress.isEmpty() ? QStringList() : QStringList{"progress " + l10n::text(c.progress)})
            << what.toStdString();
        EXPECT_EQ(window->isRejoin, c.rejoin);
        // The watchdog runs for every call type.
        EXPECT_TRUE(window->connectTimer.isActive()) << what.toStdString();
    }
    EXPECT_TRUE(logged("进入会议请求 isRejoin:true isScreenOnly:true isWirelessScreenJoin:false", "processTag", "meeting"));
}

TEST_F(JoinFixture, CancelledProgressRecordsAndCleansUp)
{
    window->callType = CallType::join_room;
    window->roomCall(false, false, false);
    ASSERT_TRUE(alerts.cancelProgress());
    EXPECT_EQ(roomRecords(), 1u);
    EXPECT_FALSE(window->hasContent());
    EXPECT_FALSE(window->connectTimer.isActive());
    // The record and the removal of the content are immediate, but the leave is sent two seconds
    // later, so the clock has to be moved before it can be seen.
    clock.advance(rt::Millis(2000));
    EXPECT_EQ(leaves, QStringList{"leave"});
    EXPECT_TRUE(page->calls.contains("closeChat"));
}

TEST_F(JoinFixture, SuccessFromAWorkerThreadIsHandedOverOnMain)
{
    // Without an input device the page is told "banMic 1" although the window's own flag was not
    // set. The voice glyph follows the window's flag, so "voiceHidden 0" is expected alongside it.
    page->inputDevice = false;
    window->callType = CallType::create_room;
    // The opener sets the window's flags; the page gets the window's values.
    window->isWirelessScreenJoin = true;
    window->roomCall(false, false, true);
    // Five ticks take the watchdog from 30 to 25, so the value of 30 checked after the success
    // must come from a reset.
    clock.advanceSeconds(5);
    EXPECT_EQ(window->connectExpire, 25);

    rtc.completeRoomFromWorker(RoomStatusCode::success);
    // Nothing touched the window on the worker.
    EXPECT_FALSE(page->calls.contains("joinSuccess 0 1 0"));
    EXPECT_TRUE(joinSpinUntil([&] { return page->calls.contains("joinSuccess 0 1 0"); }));
    // joinSuccess comes last, once the page has its flags, room and host. Its first digit is the
    // rejoin flag and its second the wireless one: 0 1 here, and 1 0 for the second join below.
    // The room line keeps 900100 even though the host is our own number.
    EXPECT_EQ(page->calls, QStringList({QString("callType %1").arg(int(CallType::create_room)), "banVideo 1",
                                        "banMic 1", "stopReceive 1", "room 900100 pw",
                                        QString("avMode %1").arg(int(CallMediaMode::av)), "voiceHidden 0",
                                        "host 38600001", "joinSuccess 0 1 0"}));
    EXPECT_EQ(contactJoinCleared, 1);
    EXPECT_FALSE(alerts.progressShowing());
    EXPECT_FALSE(window->connectTimer.isActive());
    EXPECT_EQ(window->connectExpire, 30);
    EXPECT_TRUE(logged("进入会议结果joinRoomComplete code:success", "processTag", "meeting"));

    // A join page's meeting gets no host number; a banned microphone hides the glyph.
    page->calls.clear();
    window->callType = CallType::join_room;
    window->banMic = true;
    window->isWirelessScreenJoin = false;
    window->roomCall(true, false, false);
    // Called directly on the main thread, the result is applied before the call returns, so no
    // event processing is needed before the checks.
    window->joinRoomComplete(RoomStatusCode::success);
    EXPECT_FALSE(page->calls.join(",").contains("host"));
    EXPECT_TRUE(page->calls.contains("voiceHidden 1"));
    EXPECT_TRUE(page->calls.contains("joinSuccess 1 0 0"));
}

TEST_F(JoinFixture, FailureTableAlertsRecordsAndCleansUp)
{
    // recordClose writes a room record on confirmation, closes the chat and leaves after two
    // seconds. recordKeep writes the record but neither leaves nor closes the chat, as with a
    // meeting taken by another device. cleanOnly leaves and closes without a record. nothing shows
    // no alert and keeps the content.
    enum class Then { recordClose, recordKeep, cleanOnly, nothing };
    struct Case {
        RoomStatusCode code;
        QString title;
        QString message;
        Then then;
    };
    const Case cases[] = {
        {RoomStatusCode::create_error, "create_meeting_fail", "create_meeting_error01", Then::recordClose},
        {RoomStatusCode::exist_already, "join_meeting_fail", "create_meeting_error02", Then::recordClose},
        {RoomStatusCode::no_permission, "join_meeting_fail", "create_meeting_error03", Then::recordClose},
        {RoomStatusCode::accept_byother, "join_meeting_fail", "other_device_join", Then::recordKeep},
        {RoomStatusCode::join_lock, "join_meeting_fail", "join_meeting_error02", Then::recordClose},
        {RoomStatusCode::join_error, "join_meeting_fail", "join_meeting_error01", Then::recordClose},
        {RoomStatusCode::not_exist, "join_meeting_fail", "create_meeting_error04", Then::recordClose},
        {RoomStatusCode::password_error, "join_meeting_fail", "book_meeting_error02", Then::cleanOnly},
        {RoomStatusCode::isfull, "join_meeting_fail", "create_meeting_error05", Then::recordClose},
        {RoomStatusCode::unknow, "", "", Then::nothing},
        {RoomStatusCode::kmsBusy, "", "", Then::nothing},
        {RoomStatusCode::doubleConfere, "", "", Then::nothing},
        {RoomStatusCode::roomExpired, "", "", Then::nothing},
        {RoomStatusCode::kmsConnError, "", "", Then::nothing},
        {RoomStatusCode::roomLock, "", "", Then::nothing},
        {RoomStatusCode::verMismatchH, "join_meeting_fail", "xmpp_ver_room_H", Then::recordClose},
        {RoomStatusCode::verMismatchL, "join_meeting_fail", "xmpp_ver_room_L", Then::recordClose},
        {RoomStatusCode::inMultiCast, "join_meeting_fail", "join_meeting_error01", Then::recordClose},
        {RoomStatusCode::serverError, "join_meeting_fail", "server_error", Then::recordClose},
        {RoomStatusCode::other, "join_meeting_fail", "call_fail_defaut", Then::recordClose},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Confirming a failure removes the window's content, so every row needs a new window and
        // page.
        open();
        // Records are kept once per number.
        window->roomNum = QString::number(900200 + ++row);
        window->callType = CallType::join_room;
        window->roomCall(false, false, false);
        const std::size_t recordsBefore = roomRecords();
        const int alertsBefore = alerts.tips().size();
        // Taken after the join request, so the slice examined later holds only what the failure
        // and its confirmation caused.
        const int rtcBefore = rtc.calls().size();
        // The list belongs to the fixture and survives open(), so a leave from an earlier row
        // would otherwise be counted again.
        leaves.clear();
        window->joinRoomComplete(c.code);
        const std::string what = std::to_string(rawValue(c.code));
        EXPECT_FALSE(alerts.progressShowing()) << what;
        EXPECT_FALSE(window->connectTimer.isActive()) << what;
        // Even these silent codes hide the progress and stop the watchdog, as the two checks above
        // require. What they skip is the alert, the record and the clean-up.
        if (c.then == Then::nothing) {
            EXPECT_EQ(int(alerts.tips().size()), alertsBefore) << what;
            EXPECT_TRUE(window->hasContent()) << what;
            continue;
        }
        ASSERT_EQ(int(alerts.tips().size()), alertsBefore + 1) << what;
        const auto tip = alerts.tips().back();
        EXPECT_EQ(alerts.calls().back(), tipsOf(c.title, c.message)) << what;
        EXPECT_EQ(tip.confirm, l10n::text("know_title")) << what;
        EXPECT_TRUE(tip.countdown) << what;
        EXPECT_EQ(tip.remain, 3) << what;
        EXPECT_EQ(tip.width, 400) << what;
        // Nothing happens before the confirmation.
        EXPECT_TRUE(window->hasContent()) << what;
        ASSERT_TRUE(alerts.answer(AlertClickType::confirm)) << what;
        EXPECT_FALSE(window->hasContent()) << what;
        EXPECT_EQ(roomRecords(), recordsBefore + (c.then == Then::cleanOnly ? 0 : 1)) << what;
        // Moves past the two-second delay, so an empty leaves list in the recordKeep case means
        // that no leave was sent, not that it is still pending.
        clock.advance(rt::Millis(2000));
        const QStringList rtcNew = rtc.calls().mid(rtcBefore);
        if (c.then == Then::recordKeep) {
            EXPECT_TRUE(leaves.isEmpty()) << what;
            EXPECT_FALSE(page->calls.contains("closeChat")) << what;
            EXPECT_TRUE(rtcNew.contains("setPresence 0 true")) << what;
        } else {
            EXPECT_EQ(leaves, QStringList{"leave"}) << what;
            EXPECT_TRUE(page->calls.contains("closeChat")) << what;
        }
    }
}

TEST_F(JoinFixture, WrongPasswordFromTheJoinPageCleansAtOnceAndNotifies)
{
    int notified = 0;
    auto sub = rt::NotificationCenter::defaultCenter().observe("kJoinRoomPwdErrorNotify", nullptr,
                                                               [&](const rt::Notification&) { ++notified; });
    window->callType = CallType::join_room;
    // This flag is what separates the test from the password_error row in the table above, where
    // the window shows an alert and waits for confirmation. Here it cleans up at once and posts
    // the notification instead.
    window->isFromJoin = true;
    window->roomCall(false, false, false);
    window->joinRoomComplete(RoomStatusCode::password_error);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(alerts.tips().empty());
    EXPECT_FALSE(window->hasContent());
    // The clean-up puts the call type back to create_room. Code that reuses the window has to set
    // the type again before its next roomCall().
    EXPECT_EQ(window->callType, CallType::create_room);
    EXPECT_EQ(roomRecords(), 0u);
    // The notification centre outlives this test and the observer refers to a local counter, so it
    // is removed before the function returns.
    sub.dispose();
}

TEST_F(JoinFixture, WatchdogExpiresOnTheThirtyFirstTickWithTheTitleOfTheCallType)
{
    struct Case {
        CallType type;
        bool wireless;
        bool p2pToRoom;
        const char* title;
        int rooms;
        int shares;
    };
    // The last two columns are the room and share records expected at expiry. An ordinary meeting
    // adds a room record and a wireless join adds a share record instead. A call turned into a
    // room, or a plain call, adds neither. The title follows the call type.
    const Case cases[] = {
        {CallType::create_room, false, false, "starting_meeting", 1, 0},
        {CallType::quick_meeting, false, false, "starting_meeting", 1, 0},
        {CallType::join_room, false, false, "joining_meeting", 1, 0},
        {CallType::invite_join_room, false, true, "joining_meeting", 0, 0},
        {CallType::join_room, true, false, "joining_meeting", 0, 1},
        {CallType::call, false, false, "call_title", 0, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        open();
        window->roomNum = QString::number(900300 + ++row);
        const std::size_t rooms = roomRecords();
        const std::size_t shares = shareRecords().size();
        // A new collector per row keeps the line counts separate, so each of the two lines can be
        // expected exactly once.
        testsupport::LogLines lines;
        window->callType = c.type;
        window->isP2PToRoom = c.p2pToRoom;
        window->isWirelessScreenJoin = c.wireless;
        window->roomCall(false, false, c.wireless);
        const int tipsBefore = alerts.tips().size();
        // The first tick logs 29 and the thirtieth logs 0. Reaching 0 raises no alert yet; that
        // takes one more tick.
        clock.advanceSeconds(30);
        EXPECT_EQ(window->connectExpire, 0);
        EXPECT_EQ(int(alerts.tips().size()), tipsBefore);
        EXPECT_EQ(lines.count("😢😢😢加入定时器============== 29"), 1);
        EXPECT_EQ(lines.count("😢😢😢加入定时器============== 0"), 1);
        clock.advanceSeconds(1);
        ASSERT_EQ(int(alerts.tips().size()), tipsBefore + 1) << c.title;
        EXPECT_EQ(alerts.calls().back(), tipsOf(c.title, "connect_overtime"));
        EXPECT_FALSE(window->connectTimer.isActive());
        // The record is already there when the alert appears, before anyone confirms it. This
        // differs from a failed join, where the record waits for the confirmation.
        EXPECT_EQ(roomRecords(), rooms + c.rooms) << c.title;
        const auto shareList = shareRecords();
        ASSERT_EQ(shareList.size(), shares + c.shares) << c.title;
        // The wireless row is the only one that adds a share record to this fresh database, so the
        // front entry is the one just written.
        if (c.shares)
            EXPECT_EQ(shareList.front().shareType, 2);
        // Confirming cleans up without a second record.
        ASSERT_TRUE(alerts.answer(AlertClickType::confirm));
        EXPECT_FALSE(window->hasContent());
        EXPECT_EQ(roomRecords(), rooms + c.rooms);
        EXPECT_EQ(shareRecords().size(), shares + c.shares);
        EXPECT_TRUE(logged("进入会议超时", "processTag", "meeting"));
        // Longer than a full count of 31 ticks, so a watchdog that was still running would have
        // raised a second alert by now.
        clock.advanceSeconds(40);
        EXPECT_EQ(int(alerts.tips().size()), tipsBefore + 1);
    }
}

TEST_F(JoinFixture, ASecondRoomCallRestartsTheWatchdogAtThirty)
{
    window->callType = CallType::join_room;
    window->roomCall(false, false, false);
    // Ten ticks bring the count from 30 to 20. The second roomCall() finds the timer running and
    // starts again from 30, so the time-out comes 31 seconds after that call and not 21.
    clock.advanceSeconds(10);
    EXPECT_EQ(window->connectExpire, 20);
    window->roomCall(false, false, false);
    EXPECT_EQ(window->connectExpire, 30);
    clock.advanceSeconds(30);
    EXPECT_TRUE(alerts.tips().empty());
    clock.advanceSeconds(1);
    EXPECT_EQ(alerts.tips().size(), 1u);

    // Without a running timer the count starts where it stands.
    open();
    window->callType = CallType::join_room;
    // The count is not refilled when no timer is running. Starting from 5, five ticks reach 0 and
    // the sixth raises the alert. The total then goes from 1 to 2, because the alerts from before
    // open() are kept.
    window->connectExpire = 5;
    window->roomCall(false, false, false);
    clock.advanceSeconds(5);
    EXPECT_EQ(alerts.tips().size(), 1u);
    clock.advanceSeconds(1);
    EXPECT_EQ(alerts.tips().size(), 2u);
}

TEST_F(JoinFixture, AJoinWithinTwoSecondsOfACleanUpIsNotLeft)
{
    window->callType = CallType::join_room;
    window->roomCall(false, false, false);
    // Starts the two-second wait before the leave. The new join comes at 1500 ms and the last
    // check at 2500 ms, past the moment when the leave would have been sent. Without the
    // cancellation, that leave would throw the user out of the meeting just joined.
    window->clean(true);
    clock.advance(rt::Millis(1500));
    window->setMeetingPage(std::make_shared<FakeMeetingPage>());
    // The clean-up reset the call type and dropped the old page, so both are supplied again before
    // joining.
    window->callType = CallType::join_room;
    window->roomNum = "900200";
    window->roomCall(false, false, false);
    clock.advance(rt::Millis(1000));
    EXPECT_TRUE(leaves.isEmpty());
    EXPECT_TRUE(window->hasContent());
}

TEST_F(JoinFixture, NewLoginPublishesPresenceAndRejoinsAHeldMeeting)
{
    struct Case {
        bool withPage;
        bool pendingOffer;
        bool roomHeld;
        QString presence;
        bool rejoin;
    };
    // Presence is 1 when there is a pending offer or a held room, and 0 otherwise. A rejoin needs
    // both a page and a held room: the third row has the room without a page and the fourth the
    // page without a room, and neither rejoins.
    const Case cases[] = {
        {false, false, false, "setPresence 0 false", false},
        {false, true, false, "setPresence 1 false", false},
        {false, false, true, "setPresence 1 false", false},
        {true, false, false, "setPresence 0 false", false},
        {true, false, true, "setPresence 1 false", true},
    };
    for (const auto& c : cases) {
        open();
        // Cleaning removes the page that open() installed. It also resets the call type, so the
        // type is assigned after this step.
        if (!c.withPage)
            window->clean(false);
        window->callType = CallType::join_room;
        window->roomNum = "900100";
        // The window's flags are deliberately the opposite of the page's. The expected "true true"
        // in the rejoin can therefore only come from the page, and window->banMic must have been
        // updated from it as well.
        window->banVideo = false;
        window->banMic = false;
        page->pageBanMic = true;
        page->pageBanVideo = true;
        // The client's answers are phrased negatively, so the columns of the table are inverted
        // here.
        rtc.hasNoPendingOfferValue = !c.pendingOffer;
        rtc.hasNoRoomNumberValue = !c.roomHeld;
        // Taken after the optional clean-up, so client calls made by that step are not mistaken
        // for the reaction to the login.
        const int before = rtc.calls().size();
        records.clear();
        rt::NotificationCenter::defaultCenter().post("login_notify");
        EXPECT_TRUE(logged("收到登录成功通知 尝试恢复会议", "type", "enter"));
        EXPECT_TRUE(joinSpinUntil([&] { return rtc.calls().mid(before).contains(c.presence); })) << c.presence.toStdString();
        // The rejoin is queued to the main loop.
        QCoreApplication::processEvents();
        const QStringList fresh = rtc.calls().mid(before);
        const bool rejoined = fresh.contains("rejoinRoom 900100 Ann pw true true false false false");
        EXPECT_EQ(rejoined, c.rejoin) << fresh.join(" / ").toStdString();
        if (c.rejoin) {
            EXPECT_TRUE(window->banMic);
            // A rejoin is silent: the last alert, if there is one, must not be a progress.
            EXPECT_TRUE(alerts.calls().isEmpty() || !alerts.calls().back().startsWith("progress"));
        }
    }
    rtc.hasNoPendingOfferValue = true;
    rtc.hasNoRoomNumberValue = true;
}

TEST_F(JoinFixture, AResultAfterTheWindowIsGoneIsDropped)
{
    window->callType = CallType::join_room;
    window->roomCall(false, false, false);
    auto keep = page;
    window.reset();
    // The client still holds the completion of a window that no longer exists. Finishing with a
    // success and then a failure covers both paths, the handover to the page and the alert.
    rtc.completeRoomFromWorker(RoomStatusCode::success);
    rtc.completeRoomFromWorker(RoomStatusCode::join_error);
    // Runs whatever the worker may have queued, so that a late delivery would show up in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(keep->calls.join(",").contains("joinSuccess"));
    EXPECT_TRUE(alerts.tips().empty());
}

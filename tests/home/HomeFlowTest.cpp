// The after-login sequence, automatic sign-in, meeting page and window
// shells of the home coordinator, and the side tab bar.

#include "HomeHarness.h"

#include "sharing/ShareScreenWindowController.h"

#include "home/HomeWindows.h"
#include "room_device/ByomController.h"
#include "room_device/ByomWindowController.h"
#include "home/JoinMeetingController.h"

#include "core/Settings.h"

#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/L10nText.h"
#include "signalling/models/XmppUserItem.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFontMetricsF>
#include <QTest>

using home_test::HomeHarness;
using home_test::onWorkerThread;
using nlohmann::json;
using testsupport::tr;

namespace {

// Plays the service's answer to the pending token request. The completion runs on a worker thread,
// and processEvents() then delivers what was queued for the GUI thread. A missing request fails
// the test, but the assertion leaves only this helper, not the calling test.
void answerToken(HomeHarness& h, bool status, const std::optional<QString>& content)
{
    auto completion = h.rtc->webTokenCompletion;
    ASSERT_TRUE(completion);
    onWorkerThread([&] { completion(status, content, json::object(), std::nullopt); });
    QCoreApplication::processEvents();
}

// Answers the pending user query with success. A null record gives an empty list, which is how a
// test says that the service knows no such user.
void answerUser(HomeHarness& h, const json& record)
{
    auto completion = h.rtc->userQueryCompletion;
    ASSERT_TRUE(completion);
    std::vector<std::shared_ptr<XmppUserItem>> items;
    if (!record.is_null())
        items.push_back(std::make_shared<XmppUserItem>(record));
    onWorkerThread([&] { completion(true, items, json::object(), std::nullopt); });
    QCoreApplication::processEvents();
}

// The notification is posted off the GUI thread on purpose, so the chain has to find its own way
// back to it before touching any page.
void postLoginNotify()
{
    onWorkerThread([] { rt::NotificationCenter::defaultCenter().post(k_Login_Notify_Name); });
    QCoreApplication::processEvents();
}

// Builds the configuration reply with the media address always present. With nullopt the whole
// server_url object is left out, not merely emptied.
json configReply(const std::optional<std::string>& dataReport)
{
    json data = {{"sys_config", {{"api_qry_avcfg", "https://svc.example/avcfg"}}}};
    if (dataReport)
        data["server_url"] = {{"url_data_report", *dataReport}};
    return {{"data", data}};
}

// Runs the sequence up to the REST requests with a token and user 8001.
void runToUser(HomeHarness& h)
{
    // The order is fixed: the token request exists only after the notification, and the user query
    // only after a usable token. Each answer helper asserts that its request is already pending.
    postLoginNotify();
    answerToken(h, true, QStringLiteral(R"({"vwt":"tok-1"})"));
    answerUser(h, {{"qpNum", "8001"}, {"name", "Ann"}, {"nickName", "Ann"}});
}

} // namespace

// Follows one sign-in from the notification to the request for the booked meetings, checking after
// each stage what was stored and what was asked next.
TEST(HomeSequence, LoginNotifyRunsTheChainInOrderOnTheGuiThread)
{
    HomeHarness h;
    h.start();
    int contactLoads = 0;
    auto observation = rt::NotificationCenter::defaultCenter().observe(
        k_LoadContact_Notify_Name, nullptr, [&](const auto&) { ++contactLoads; });
    runToUser(h);

    EXPECT_EQ(Settings::authToken(), QStringLiteral("tok-1"));
    ASSERT_TRUE(h.cache->curUser);
    EXPECT_EQ(h.cache->curUser->qpNum, QStringLiteral("8001"));
    // This compares the pointers, so the subject must hold the very object in the cache and not an
    // equal copy.
    EXPECT_EQ(h.cache->userSubject.value(), h.cache->curUser);
    EXPECT_EQ(UserDefaults::string(QStringLiteral("qpnumKey")), QStringLiteral("8001"));
    EXPECT_EQ(h.unionIds, QStringList{QStringLiteral("8001")});
    EXPECT_EQ(h.pushNumbers, QStringList{QStringLiteral("8001")});
    // The record may be missing from the database, but if there is one it must belong to 8001.
    EXPECT_TRUE(h.db->queryLatestMySelf() == nullptr || h.db->queryLatestMySelf()->qpNum == QStringLiteral("8001"));
    const QStringList calls = h.rtc->calls();
    const auto token = calls.indexOf(QStringLiteral("requestWebToken"));
    // indexOf() matches the whole entry, so the blank at the end matters: the query for the
    // signed-in user carries no number.
    const auto user = calls.indexOf(QStringLiteral("queryUserInfo "));
    const auto room = calls.indexOf(QStringLiteral("queryRoomInfo -1 8001"));
    // Checking only the first index is enough. An absent entry gives -1, and with token at 0 or
    // more, user must be above token and room above user, so neither of them can be -1.
    ASSERT_GE(token, 0);
    EXPECT_LT(token, user);
    EXPECT_LT(user, room);
    // Both requests are out before either is answered, and the booked meetings have not been asked
    // for yet.
    EXPECT_EQ(h.api->requestNames(), (QStringList{QStringLiteral("queryConfInfo"), QStringLiteral("queryUserConfig")}));

    // The answers are given in the opposite order to the requests, so the chain must not depend on
    // which of the two comes back first.
    ASSERT_TRUE(h.api->answer(QStringLiteral("queryUserConfig"),
                              {{"data", {{"room", {{"roomId", "900100"}, {"syncHistoryConference", true}}}}}}));
    ASSERT_TRUE(h.api->answer(QStringLiteral("queryConfInfo"), configReply("push.example:8080")));
    QCoreApplication::processEvents();
    ASSERT_EQ(h.pushConfigs.size(), 1u);
    EXPECT_EQ(h.pushConfigs[0].host, QStringLiteral("push.example"));
    EXPECT_EQ(h.pushConfigs[0].port, 8080);
    EXPECT_EQ(h.mediaConfigRequests, QList<QUrl>{QUrl(QStringLiteral("https://svc.example/avcfg"))});
    EXPECT_EQ(contactLoads, 1);
    EXPECT_EQ(h.api->requestNames().last(), QStringLiteral("bookMeetingList"));
    ASSERT_TRUE(h.cache->roomConfig);
    EXPECT_EQ(h.cache->roomConfig->roomId, QStringLiteral("900100"));
    EXPECT_TRUE(UserDefaults::boolean(QStringLiteral("SyncHistoryRecord")));
    // An empty record would let the loop below pass without checking anything.
    ASSERT_FALSE(h.touchedOnGuiThread.empty());
    for (bool onGui : h.touchedOnGuiThread)
        EXPECT_TRUE(onGui);
    // The observer captures a local counter by reference, so it has to be gone before the function
    // returns.
    observation.dispose();
}

// Guards the refresh period of 1200 seconds. The clock moves only through advance(), so both
// sign-ins happen at the same instant and a timer left from the first would fire together with the
// second.
TEST(HomeSequence, TwoLoginNotifiesLeaveOneRefreshTimer)
{
    HomeHarness h;
    h.start();
    postLoginNotify();
    answerToken(h, true, QStringLiteral(R"({"vwt":"a"})"));
    postLoginNotify();
    answerToken(h, true, QStringLiteral(R"({"vwt":"b"})"));
    // Both sign-ins have already made their requests by now, so only timer refreshes can raise the
    // count from here.
    const auto before = h.rtc->calls().count(QStringLiteral("requestWebToken"));
    h.clock.advance(std::chrono::seconds(1199));
    EXPECT_EQ(h.rtc->calls().count(QStringLiteral("requestWebToken")), before);
    h.clock.advance(std::chrono::seconds(1));
    // Exactly one more request is expected at 1199 + 1 = 1200 seconds; two live timers would give
    // before + 2.
    EXPECT_EQ(h.rtc->calls().count(QStringLiteral("requestWebToken")), before + 1);
    // The refresh stores the new token and keeps the period.
    answerToken(h, true, QStringLiteral(R"({"vwt":"c"})"));
    EXPECT_EQ(Settings::authToken(), QStringLiteral("c"));
    // The second refresh is due at 2400 seconds in all, counted from the same start, which shows
    // that the timer went on after the first.
    h.clock.advance(std::chrono::seconds(1200));
    EXPECT_EQ(h.rtc->calls().count(QStringLiteral("requestWebToken")), before + 2);
}

// A token is accepted only when the request succeeded and the content is a JSON object whose vwt
// is a string. The failed row carries a well-formed token to show that the status counts too, and
// the array row is valid JSON without being an object.
TEST(HomeSequence, TokenRepliesThatAreNotAStringTokenGoBackToLogin)
{
    const struct {
        const char* name;
        bool status;
        std::optional<QString> content;
    } cases[] = {
        {"vwt a number", true, QStringLiteral(R"({"vwt":42})")},
        {"not JSON", true, QStringLiteral("vwt=abc")},
        {"no content", true, std::nullopt},
        {"failed", false, QStringLiteral(R"({"vwt":"x"})")},
        {"an array", true, QStringLiteral(R"(["vwt"])")},
    };
    for (const auto& c : cases) {
        HomeHarness h;
        h.start();
        postLoginNotify();
        answerToken(h, c.status, c.content);
        EXPECT_FALSE(Settings::authToken()) << c.name;
        EXPECT_FALSE(h.model()->hasTokenTimer()) << c.name;
        // The chain must stop here: no user query may follow a token that was turned down.
        EXPECT_EQ(h.rtc->calls().count(QStringLiteral("queryUserInfo ")), 0) << c.name;
        ASSERT_EQ(h.alerts.tips().size(), 1u) << c.name;
        EXPECT_EQ(h.alerts.tips()[0].title, QStringLiteral("Request failed, please sign in again")) << c.name;
        // The way back to the login starts from the user's answer to the alert, so the alert has
        // to be confirmed before the login flow and the logout are checked.
        h.alerts.answer(AlertClickType::confirm);
        EXPECT_EQ(h.loginFlowStarts, 1) << c.name;
        EXPECT_TRUE(h.rtc->calls().contains(QStringLiteral("logout"))) << c.name;
    }
}

TEST(HomeSequence, FailedRefreshShowsTheAlertAndLeadsToLogin)
{
    HomeHarness h;
    h.start();
    postLoginNotify();
    answerToken(h, true, QStringLiteral(R"({"vwt":"a"})"));
    h.clock.advance(std::chrono::seconds(1200));
    answerToken(h, false, std::nullopt);
    // A failed refresh does not erase the token already stored, unlike a failed first request,
    // which leaves none.
    EXPECT_EQ(Settings::authToken(), QStringLiteral("a"));
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    h.alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(h.loginFlowStarts, 1);
    // Confirming the alert also takes down the pages of the tab bar.
    EXPECT_TRUE(h.tabbar->pages().isEmpty());
}

// The address is split at colons with empty parts skipped: h::8080 still gives host h and port
// 8080, and in h:8080:x the third part is ignored. Without a numeric second part no push
// connection is made; the port column is then unused.
TEST(HomeSequence, PushSocketAddressTable)
{
    const struct {
        const char* report;
        bool connects;
        int port;
    } cases[] = {
        {"h:8080", true, 8080}, {"h::8080", true, 8080}, {"h:8080:x", true, 8080}, {"h", false, 0}, {"h:abc", false, 0},
    };
    for (const auto& c : cases) {
        HomeHarness h;
        h.start();
        runToUser(h);
        ASSERT_TRUE(h.api->answer(QStringLiteral("queryConfInfo"), configReply(std::string(c.report))));
        QCoreApplication::processEvents();
        // This has to stop the test on a mismatch, because the rows that connect go on to index
        // the first entry.
        ASSERT_EQ(h.pushConfigs.size(), c.connects ? 1u : 0u) << c.report;
        if (c.connects) {
            EXPECT_EQ(h.pushConfigs[0].host, QStringLiteral("h")) << c.report;
            EXPECT_EQ(h.pushConfigs[0].port, c.port) << c.report;
            EXPECT_EQ(h.pushConfigs[0].number, QStringLiteral("8001")) << c.report;
        }
        // The sequence goes on either way.
        EXPECT_EQ(h.api->requestNames().last(), QStringLiteral("bookMeetingList")) << c.report;
    }
}

// A read of the configuration or of the booked meetings that fails (cut,
// refused, timed out) never leaves the page saying there are no meetings.
TEST(HomeSequence, AFailedReadShowsTheFailureWhereTheEmptyListWouldBe)
{
    for (const char* failing : {"queryConfInfo", "bookMeetingList"}) {
        SCOPED_TRACE(failing);
        HomeHarness h;
        HomeViewController* page = h.start();
        ASSERT_TRUE(page);
        runToUser(h);
        // The booked meetings are requested only after the configuration has been answered, so
        // that request must be let through before it can be made to fail. For queryConfInfo the
        // failure comes straight away.
        if (QString::fromLatin1(failing) == QStringLiteral("bookMeetingList"))
            ASSERT_TRUE(h.api->answer(QStringLiteral("queryConfInfo"), configReply("push.example:8080")));
        QCoreApplication::processEvents();
        ASSERT_TRUE(h.api->fail(QString::fromLatin1(failing)));
        QCoreApplication::processEvents();
        EXPECT_FALSE(page->lblNoData->isHidden());
        EXPECT_EQ(page->lblNoData->text(), tr("server_no_answer"));

        // A list that arrives later replaces the failure.
        page->viewModel()->output->meetingListSignal.accept(true);
        QCoreApplication::processEvents();
        // With a list reported and no meetings in it, the label changes from the failure to the
        // ordinary text for an empty list.
        EXPECT_EQ(page->lblNoData->text(), tr("no_pre_meetings"));
    }
}

TEST(HomeSequence, ReconnectSkipsTheRoomQueryAndAnEmptyUserListStops)
{
    {
        HomeHarness h;
        // The flag has to be set before the sequence runs, since it decides whether the room is
        // queried at all.
        h.cache->isReconnect = true;
        h.start();
        runToUser(h);
        // The calls are joined into one text so that any entry with this name is found, whatever
        // its arguments. contains() on the list itself would match only a complete entry such as
        // "queryRoomInfo -1 8001".
        EXPECT_FALSE(h.rtc->calls().join(QLatin1Char('\n')).contains(QStringLiteral("queryRoomInfo")));
        EXPECT_TRUE(h.api->requestNames().contains(QStringLiteral("queryConfInfo")));
    }
    {
        HomeHarness h;
        h.start();
        postLoginNotify();
        answerToken(h, true, QStringLiteral(R"({"vwt":"a"})"));
        // The query succeeds but returns no user. The chain ends there, with no current user and
        // no REST request.
        answerUser(h, json());
        EXPECT_FALSE(h.cache->curUser);
        EXPECT_TRUE(h.api->requestNames().isEmpty());
    }
}

// The user record in the reply has no password, and the reply replaces the cached user. The
// password must therefore be carried over from the earlier user with the same number.
TEST(HomeSequence, UserReplyKeepsTheSignedInPassword)
{
    HomeHarness h;
    auto me = std::make_shared<UserItem>();
    me->qpNum = QStringLiteral("8001");
    me->psw = QStringLiteral("secret");
    h.cache->curUser = me;
    h.start();
    runToUser(h);
    ASSERT_TRUE(h.cache->curUser);
    EXPECT_EQ(h.cache->curUser->psw, QStringLiteral("secret"));
}

TEST(HomeSequence, UserReplyTakesThePasswordOfTheAccountSignedInWith)
{
    struct Row {
        const char* name;
        AccountItem item;
        // nullopt means that the user ends up with no password at all, which is not the same as an
        // empty one.
        std::optional<QString> psw;
    };
    const auto phone = [](const char* number, const char* pwd) {
        AccountItem a;
        a.phone = QString::fromLatin1(number);
        a.pwd = QString::fromLatin1(pwd);
        return a;
    };
    AccountItem email;
    email.type = CheckType::email;
    email.email = QStringLiteral("ANN@example.com");
    email.pwd = QStringLiteral("mail-pw");
    // A phone account matches by either the number or the mobile in the reply, so both 8001 and
    // 13800138000 pass on their password while 9999 does not. An empty password, as after signing
    // in with a code, is not taken over.
    const Row rows[] = {
        {"the number", phone("8001", "pw"), QStringLiteral("pw")},
        {"the phone", phone("13800138000", "pw"), QStringLiteral("pw")},
        {"another account", phone("9999", "pw"), std::nullopt},
        {"a code sign-in", phone("8001", ""), std::nullopt},
        {"the e-mail", email, QStringLiteral("mail-pw")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HomeHarness h;
        h.cache->accountItem = row.item;
        h.start();
        postLoginNotify();
        answerToken(h, true, QStringLiteral(R"({"vwt":"tok-1"})"));
        answerUser(h, {{"qpNum", "8001"}, {"mobile", "13800138000"}, {"email", "ann@example.com"}, {"nickName", "Ann"}});
        ASSERT_TRUE(h.cache->curUser);
        EXPECT_EQ(h.cache->curUser->psw, row.psw);
    }
}

TEST(HomeAutoLogin, WechatFlagsAndMissingAccountTable)
{
    // Only the two flags together prevent the sign-in and get cleared; either one alone changes
    // nothing. Without them, a user with both a number and a password is needed, and otherwise the
    // login flow opens.
    const struct {
        const char* name;
        bool wechatLogout, wechatLogin, user, qpNum, psw;
        bool signsIn;
        bool flagsCleared;
    } cases[] = {
        {"both flags", true, true, true, true, true, false, true},
        {"only logout flag", true, false, true, true, true, true, false},
        {"only login flag", false, true, true, true, true, true, false},
        {"no user", false, false, false, false, false, false, false},
        {"no number", false, false, true, false, true, false, false},
        {"no password", false, false, true, true, false, false, false},
    };
    for (const auto& c : cases) {
        HomeHarness h;
        UserDefaults::set(QStringLiteral("wechatLogout"), c.wechatLogout);
        UserDefaults::set(QStringLiteral("wechatLogin"), c.wechatLogin);
        if (c.user) {
            auto u = std::make_shared<UserItem>();
            if (c.qpNum)
                u->qpNum = QStringLiteral("8001");
            if (c.psw)
                u->psw = QStringLiteral("pw");
            h.cache->curUser = u;
        }
        // Passing true makes the harness take the automatic sign-in path, so flags and user must
        // be in place before this call.
        h.start(true);
        const bool loggedIn = h.rtc->calls().contains(QStringLiteral("login 8001 macOS"));
        EXPECT_EQ(loggedIn, c.signsIn) << c.name;
        EXPECT_EQ(h.loginFlowStarts, c.signsIn ? 0 : 1) << c.name;
        if (c.signsIn) {
            EXPECT_EQ(h.rtc->lastLoginPassword, QStringLiteral("pw")) << c.name;
            EXPECT_TRUE(h.alerts.progressShowing()) << c.name;
        }
        // When both flags are set, the remembered user is dropped as well, from the cache and from
        // the subject that announces it.
        if (c.flagsCleared) {
            EXPECT_FALSE(UserDefaults::boolean(QStringLiteral("wechatLogout"))) << c.name;
            EXPECT_FALSE(UserDefaults::boolean(QStringLiteral("wechatLogin"))) << c.name;
            EXPECT_FALSE(h.cache->curUser) << c.name;
            EXPECT_FALSE(h.cache->userSubject.value()) << c.name;
        } else {
            EXPECT_EQ(UserDefaults::boolean(QStringLiteral("wechatLogout")), c.wechatLogout) << c.name;
        }
    }
}

TEST(HomeAutoLogin, PasswordFromTheSecretStoreAndFailureAlert)
{
    HomeHarness h;
    auto s = std::make_shared<HomeServices>(*h.services);
    // The cached user below has a number but no password, so the password used for the login can
    // come only from this function.
    s->savedPassword = [](const UserItem& u) -> std::optional<QString> {
        return u.qpNum == QStringLiteral("8001") ? std::optional<QString>(QStringLiteral("kept")) : std::nullopt;
    };
    h.services = s;
    // The tab bar is rebuilt because it was given the earlier services, which lack the password
    // lookup.
    h.tabbar = std::make_unique<TabbarController>(s);
    auto u = std::make_shared<UserItem>();
    u->qpNum = QStringLiteral("8001");
    h.cache->curUser = u;
    h.start(true);
    EXPECT_EQ(h.rtc->lastLoginPassword, QStringLiteral("kept"));
    auto completion = h.rtc->loginCompletion;
    ASSERT_TRUE(completion);
    onWorkerThread([&] { completion(false, std::nullopt, json::object(), std::nullopt); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.alerts.progressShowing());
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    EXPECT_EQ(h.alerts.tips()[0].title, l10n::text(QStringLiteral("login_failure")));
    EXPECT_TRUE(h.alerts.tips()[0].countdown);
    EXPECT_EQ(h.alerts.tips()[0].width, 400);
    // The failed login alone does not open the login flow; that happens once the alert is
    // answered.
    EXPECT_EQ(h.loginFlowStarts, 0);
    h.alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(h.loginFlowStarts, 1);
}

TEST(HomeCoordinator, MeetingPageFieldsForItsCallers)
{
    struct Expect {
        CallType callType;
        QString roomNum, pwd;
        bool banVideo, banMic, fromJoin, screenOnly, wireless, inviteMain;
        QString mainNumber;
    };
    // Each row gives a caller's request and the fields the meeting page must receive. Blanks are
    // taken out of room numbers, so "123 456 789" becomes 123456789. The instant meeting mutes the
    // microphone without being asked. The projection row asks for video and microphone on, yet
    // screen-only mode turns both off.
    const struct {
        const char* name;
        std::function<void(HomeCoordinate&)> call;
        Expect e;
    } cases[] = {
        {"join callback",
         [](HomeCoordinate& c) {
             MeetingPageRequest r;
             r.roomId = QStringLiteral("123 456 789");
             r.pwd = QStringLiteral("1234");
             r.isCloseVideo = false;
             r.isCloseMic = true;
             r.fromJoin = true;
             c.toMeetingPage(r);
         },
         {CallType::join_room, "123456789", "1234", false, true, true, false, false, false, ""}},
        {"instant meeting", [](HomeCoordinate& c) { c.toQuickMeetingPage(QStringLiteral("900 100"), false); },
         {CallType::quick_meeting, "900100", "", false, true, false, false, false, false, ""}},
        {"booked list",
         [](HomeCoordinate& c) {
             MeetingPageRequest r;
             r.roomId = QStringLiteral("555");
             r.pwd = QStringLiteral("9999");
             r.isCloseVideo = true;
             r.isCloseMic = true;
             c.toMeetingPage(r);
         },
         {CallType::join_room, "555", "9999", true, true, false, false, false, false, ""}},
        {"projection, screen only",
         [](HomeCoordinate& c) {
             MeetingPageRequest r;
             r.roomId = QStringLiteral("777 888");
             r.isCloseVideo = false;
             r.isCloseMic = false;
             r.fromJoin = true;
             r.isScreenOnly = true;
             r.isWirelessScreenJoin = true;
             r.inviteMain = true;
             r.mainNumber = QStringLiteral("6001");
             c.toMeetingPage(r);
         },
         {CallType::join_room, "777888", "", true, true, true, true, true, true, "6001"}},
    };
    for (const auto& c : cases) {
        HomeHarness h;
        h.cache->nickName = QStringLiteral("Guest");
        auto coordinator = HomeCoordinate::make(h.services);
        c.call(*coordinator);
        const auto& f = h.conference->fields;
        // The whole list is compared, so the order matters and no extra step is allowed: the page
        // is installed and its fields are filled before the call begins. The flags print as 0 or
        // 1, so the projection row ends in "roomCall 0 1 1".
        EXPECT_EQ(h.conference->steps,
                  (QStringList{QStringLiteral("install"), QStringLiteral("fields"), QStringLiteral("sendRoomCommand"),
                               QStringLiteral("roomCall 0 %1 %2").arg(c.e.screenOnly).arg(c.e.wireless)}))
            << c.name;
        EXPECT_EQ(h.roomCommands, QStringList{QStringLiteral("close")}) << c.name;
        EXPECT_EQ(h.conference->window()->minimumSize(), QSize(950, 620)) << c.name;
        EXPECT_FALSE(f.isP2PToRoom) << c.name;
        EXPECT_EQ(f.callType, c.e.callType) << c.name;
        EXPECT_EQ(f.roomNum, c.e.roomNum) << c.name;
        EXPECT_EQ(f.roomPwd, c.e.pwd) << c.name;
        EXPECT_EQ(f.banVideo, c.e.banVideo) << c.name;
        EXPECT_EQ(f.banMic, c.e.banMic) << c.name;
        EXPECT_EQ(f.isFromJoin, c.e.fromJoin) << c.name;
        // There is no column of its own for this field: received audio is stopped exactly when the
        // meeting is screen only.
        EXPECT_EQ(f.isStopRecvAudio, c.e.screenOnly) << c.name;
        EXPECT_EQ(f.isScreenOnly, c.e.screenOnly) << c.name;
        EXPECT_EQ(f.isWirelessScreenJoin, c.e.wireless) << c.name;
        EXPECT_EQ(f.inviteMain, c.e.inviteMain) << c.name;
        EXPECT_EQ(f.mainNumber, c.e.mainNumber) << c.name;
        // The guest name set above must not be carried into an instant meeting; the other rows
        // make no statement about it.
        if (c.e.callType == CallType::quick_meeting)
            EXPECT_TRUE(h.cache->nickName.isEmpty()) << c.name;
    }
}

TEST(HomeCoordinator, RunningCallIsEndedFirstAndNoWindowMeansNothing)
{
    HomeHarness h;
    auto coordinator = HomeCoordinate::make(h.services);
    h.conference->runningCall = true;
    coordinator->toQuickMeetingPage(QStringLiteral("0"), true);
    // The steps are indexed next, so a shorter list has to end the test here.
    ASSERT_GE(h.conference->steps.size(), 2);
    EXPECT_EQ(h.conference->steps[0], QStringLiteral("closeCall"));
    EXPECT_EQ(h.conference->steps[1], QStringLiteral("install"));

    HomeHarness empty;
    // Without a window the request is dropped before anything happens, so even the room command
    // that normally closes the room is not sent.
    empty.conference->hasWindow = false;
    HomeCoordinate::make(empty.services)->toQuickMeetingPage(QStringLiteral("0"), true);
    EXPECT_TRUE(empty.conference->steps.isEmpty());
    EXPECT_TRUE(empty.roomCommands.isEmpty());
}

// Windows are kept between visits, but what is inside them differs: joining again replaces the
// page, while the invitation page is kept and used again.
TEST(HomeCoordinator, ShellsAreReusedWithNewPages)
{
    HomeHarness h;
    HomeViewController* page = h.start();
    auto* coordinator = page->coordinate();
    coordinator->toJoinPage();
    auto* shell = coordinator->joinWinVC.get();
    QPointer<QWidget> first = shell->content();
    ASSERT_TRUE(first);
    coordinator->toJoinPage();
    // The replaced page is deleted through the event loop, so the guarded pointer turns null only
    // after the events have been flushed.
    home_test::flushHomeEvents();
    EXPECT_EQ(coordinator->joinWinVC.get(), shell);
    EXPECT_FALSE(first);
    EXPECT_TRUE(shell->isVisible());
    EXPECT_EQ(shell->size(), QSize(375, 667));

    coordinator->toSetupPage(0);
    auto* setup = coordinator->setupWinVC.get();
    coordinator->toSetupPage(1);
    EXPECT_EQ(coordinator->setupWinVC.get(), setup);
    EXPECT_EQ(setup->property("selectedPage").toInt(), 1);
    EXPECT_EQ(setup->size(), QSize(800, 400));

    coordinator->toBookInvitePage(QStringLiteral("one"));
    QPointer<QWidget> invite = coordinator->bookDetailVC;
    coordinator->toBookInvitePage(QStringLiteral("two"));
    home_test::flushHomeEvents();
    // Flushing the events would have cleared this pointer if the second call had replaced the
    // page.
    EXPECT_TRUE(invite);
    EXPECT_EQ(coordinator->bookDetailVC, invite);
}

TEST(HomeCoordinator, WindowsAreCentredInTheAvailableArea)
{
    HomeHarness h;
    auto coordinator = HomeCoordinate::make(h.services);
    coordinator->toShareScreenPage();
    auto* shell = coordinator->shareScreenWinVC.get();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The offset of the area is added because a menu bar or dock can move its origin away from
    // zero. The halves are whole numbers: in an area 1440 wide starting at 0, x is (1440 - 375) /
    // 2 = 532.
    EXPECT_EQ(shell->pos(), QPoint(area.x() + (area.width() - 375) / 2, area.y() + (area.height() - 667) / 2));
    EXPECT_EQ(shell->minimumSize(), QSize(375, 667));
}

TEST(HomeTabbar, HomeTabTwiceKeepsOnePageAndModelAndClearsContactsSearch)
{
    HomeHarness h;
    HomeViewController* page = h.start();
    HomeViewModel* model = page->viewModel();
    QWidget* contacts = h.tabbar->contactsPage();
    ASSERT_TRUE(contacts);
    // The count is taken after the start, so clears made while the pages were being set up do not
    // matter.
    const int clears = static_cast<home_test::FakeContactsPage*>(contacts)->clearSearchCount;
    h.tabbar->btnContactClicked();
    EXPECT_EQ(h.tabbar->curTab, h.tabbar->btnContact);
    // isVisibleTo() asks about the page relative to the tab bar, so the answer does not depend on
    // the bar itself being on screen.
    EXPECT_FALSE(page->isVisibleTo(h.tabbar.get()));
    h.tabbar->btnHomeClicked();
    h.tabbar->btnHomeClicked();
    EXPECT_EQ(h.tabbar->homePage(), page);
    EXPECT_EQ(page->viewModel(), model);
    EXPECT_EQ(h.tabbar->pages().size(), 2);
    EXPECT_EQ(h.tabbar->curTab, h.tabbar->btnHome);
    // Both home clicks clear the search, even the second, when the home tab is already selected.
    // The click on the contacts tab adds nothing.
    EXPECT_EQ(static_cast<home_test::FakeContactsPage*>(contacts)->clearSearchCount, clears + 2);
    EXPECT_EQ(h.tabbar->btnHome->textColor(), QColor(0x01, 0x7A, 0xFF));
    EXPECT_EQ(h.tabbar->btnContact->textColor(), QColor(0x33, 0x33, 0x33));
}

TEST(HomeTabbar, TitlesAndColumnWidthFollowTheLanguage)
{
    HomeHarness h;
    h.start();
    // Reads the texts anew on each call, so the same check serves both languages. The wider of the
    // two titles plus 30 is rounded up: a title of 41.2 gives 71.2 and so a width of 72.
    auto expectWidth = [&] {
        const QFontMetricsF m(h.tabbar->btnHome->font());
        const qreal widest = std::max(m.boundingRect(l10n::text(QStringLiteral("tab_home"))).width(),
                                      m.boundingRect(l10n::text(QStringLiteral("tab_contact"))).width());
        EXPECT_EQ(h.tabbar->btnWidth(), int(std::ceil(widest + 30)));
    };
    EXPECT_EQ(h.tabbar->btnHome->title(), QStringLiteral("Home"));
    expectWidth();
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.tabbar->btnContact->title(), QStringLiteral("通讯录"));
    EXPECT_EQ(h.tabbar->btnBYOM->title(), QStringLiteral("BYOM"));
    expectWidth();
    // The localizer is shared by the whole process, so English is put back for the tests that
    // follow.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST(HomeTabbar, RoomDeviceWindowOpensOnceAndReusesItsHostModel)
{
    HomeHarness h;
    h.start();
    h.tabbar->btnBYOMClicked();
    auto* window = h.tabbar->byomWinVC.get();
    ASSERT_TRUE(window);
    auto* host = h.tabbar->byomHostModel.get();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The window sits 20 to the right of and 20 above the centre. In a 1440 by 900 area starting
    // at 0, that is x = 532 + 20 = 552 and y = 116 - 20 = 96.
    EXPECT_EQ(window->pos(), QPoint(area.x() + (area.width() - 375) / 2 + 20, area.y() + (area.height() - 667) / 2 - 20));
    EXPECT_EQ(window->size(), QSize(375, 667));
    EXPECT_TRUE(h.tabbar->isByomShow);
    EXPECT_EQ(h.tabbar->btnBYOM->textColor(), QColor(0x01, 0x7A, 0xFF));
    QPointer<ByomController> page = window->contentViewController();
    ASSERT_TRUE(page);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("BYOM"));
    h.tabbar->btnBYOMClicked();
    // A click while the window is open keeps the page that is there; a new page comes only when
    // the window is opened again after being closed.
    EXPECT_EQ(window->contentViewController(), page);
    window->close();
    EXPECT_FALSE(h.tabbar->isByomShow);
    EXPECT_EQ(h.tabbar->btnBYOM->textColor(), QColor(0x33, 0x33, 0x33));
    // Every opening puts a new page into the one window.
    h.tabbar->btnBYOMClicked();
    EXPECT_EQ(h.tabbar->byomWinVC.get(), window);
    EXPECT_EQ(h.tabbar->byomHostModel.get(), host);
    // No events are processed between the click and this check, so the old page has to be gone by
    // the time the click handler returns.
    EXPECT_FALSE(page);
    EXPECT_TRUE(h.tabbar->isByomShow);
    // Signing out closes it and gives the tab its unselected look.
    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
    // The tab bar's reaction to the logout is checked only after pending events have run, so it
    // may be queued for the GUI thread.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(h.tabbar->isByomShow);
    EXPECT_EQ(h.tabbar->btnBYOM->textColor(), QColor(0x33, 0x33, 0x33));
}

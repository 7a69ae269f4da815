/*
 * Drives the Application through login results, pushed account changes, log-off, sleep and wake,
 * and checks what it does to the session. Events enter through its handlers, the registered RTC
 * events or the fake display, and the results are read from the shared AppDataCache, the alerts
 * and one text log of calls and notifications. Time is a test clock that moves only when a test
 * advances it, so delays are checked to the millisecond. Work handed to the main thread runs only
 * once the test processes Qt events.
 */
#include "ShellFixture.h"

#include "data/DBProvider.h"
#include "kit/AlertWC.h"
#include "l10n/Localizer.h"

#include <QCoreApplication>

#include <thread>

using namespace shelltest;

namespace {

// The four session flags as one value, so that a table row can give them in this order: {1, 0, 0,
// 1} is logged in with logout4Retry set.
struct Flags {
    bool isLogin, isRetry, isReconnect, logout4Retry;
    bool operator==(const Flags&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the flags by name when a
// comparison fails. It must stay in the namespace of Flags.
void PrintTo(const Flags& f, std::ostream* os)
{
    *os << "{login " << f.isLogin << ", retry " << f.isRetry << ", reconnect " << f.isReconnect << ", logout4Retry "
        << f.logout4Retry << "}";
}

Flags flagsOf(const AppDataCache& c) { return {c.isLogin, c.isRetry, c.isReconnect, c.logout4Retry}; }

class SessionTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The hook is static and captures this fixture, so TearDown replaces it with an empty one
        // before the fixture goes away.
        Application::setMeetingMenuHook([this](bool on) { menuState = on; });
        makeApp();
    }
    void TearDown() override
    {
        Application::setMeetingMenuHook({});
        ShellTest::TearDown();
    }
    // Keeps only log entries with these prefixes, so records and other entries do not disturb the
    // comparison.
    QStringList effects() const { return entries({"rtc.", "notify.", "socket.", "flows."}); }
    // Empty means the hook was not called, which differs from being called with false.
    std::optional<bool> menuState;
};

} // namespace

// Feeds one status and failure pair per row to handleLoginStatus and compares the flags, the menu,
// the logged effects and the alert. The test clock is not advanced here, so anything scheduled on
// it stays out of a row's effects.
TEST_F(SessionTest, LoginStatusTable)
{
    using S = RTCLoginStatus;
    using F = RTCLoginFailure;
    struct Row {
        const char* name;
        Flags before;
        bool homeShown;
        RTCPresenceStatus presence;
        // Empty stands for unknown reachability, which has its own outcome: connectionClosed then
        // raises no alert, while true gives server_error1 and false network_exception.
        std::optional<bool> reachable;
        S status;
        F error;
        Flags after;
        std::optional<bool> menu;
        QStringList effects;
        // Empty means an alert without a title; whether an alert is expected at all depends on
        // alertMessage, where an empty string means none.
        std::optional<QString> alertTitle;
        QString alertMessage;
    };
    const auto P = RTCPresenceStatus::online;
    // For example, "other failure, closed" starts logged in and closes with auth: isRetry and
    // logout4Retry go on, the menu goes off, the client logs out and the socket is disconnected,
    // with no alert. The same failure with status opening leaves flags, menu and log as they were.
    const Row rows[] = {
        {"not logged in, open", {0, 0, 1, 1}, false, P, {}, S::open, F::none, {1, 0, 0, 0}, true,
         {"rtc.setPresence online clear=0", "notify.login_notify"}, {}, {}},
        {"not logged in, closed", {0, 1, 0, 1}, false, P, {}, S::closed, F::auth, {0, 0, 0, 0}, false, {}, {}, {}},
        {"not logged in, other status", {0, 1, 0, 1}, false, P, {}, S::opening, F::none, {0, 1, 0, 0}, {}, {}, {},
         {}},
        {"retry completes", {1, 1, 0, 1}, false, P, {}, S::open, F::none, {1, 0, 1, 0}, true,
         {"rtc.setPresence online clear=0", "notify.login_notify"}, {}, {}},
        {"open while logged in", {1, 0, 0, 1}, false, P, {}, S::open, F::none, {0, 0, 0, 0}, true, {}, {}, {}},
        {"signed in elsewhere", {1, 0, 0, 0}, false, P, {}, S::closed, F::streamConflict, {1, 0, 0, 0}, false,
         {"notify.logout_notify"}, "hint", "kickout_other"},
        {"failure while retrying", {1, 1, 0, 0}, false, P, {}, S::closed, F::auth, {1, 1, 0, 0}, false,
         {"notify.logout_notify"}, "hint", "login_failure"},
        {"lost during a call", {1, 0, 0, 0}, false, RTCPresenceStatus::call, true, S::closed, F::networkTimeout,
         {1, 0, 0, 0}, false, {"notify.logout_notify", "socket.disconnect"}, {}, {}},
        {"closed by the server", {1, 0, 0, 0}, false, P, true, S::closed, F::connectionClosed, {1, 0, 0, 0}, false,
         {"notify.logout_notify", "socket.disconnect"}, {}, "server_error1"},
        {"closed without network", {1, 0, 0, 0}, false, P, false, S::closed, F::connectionClosed, {1, 0, 0, 1},
         false, {"rtc.logout", "socket.disconnect"}, {}, "network_exception"},
        {"closed, reachability unknown", {1, 0, 0, 0}, false, P, {}, S::closed, F::connectionClosed, {1, 0, 0, 0},
         false, {"socket.disconnect"}, {}, {}},
        {"ping time-out", {1, 0, 0, 0}, false, P, true, S::closed, F::pingTimeout, {1, 0, 0, 0}, false,
         {"notify.logout_notify", "socket.disconnect"}, "hint", "network_exception"},
        {"other failure, closed", {1, 0, 0, 0}, false, P, true, S::closed, F::auth, {1, 1, 0, 1}, false,
         {"rtc.logout", "socket.disconnect"}, {}, {}},
        {"other failure, other status", {1, 0, 0, 0}, false, P, true, S::opening, F::auth, {1, 0, 0, 0}, {}, {}, {},
         {}},
        // The log-out notification switches the entries off by itself.
        {"closed from home", {0, 0, 0, 0}, true, P, true, S::closed, F::none, {0, 0, 0, 0}, false,
         {"notify.logout_notify"}, {}, "network_exception"},
        {"closed from home, own log-out", {1, 0, 0, 1}, true, P, true, S::closed, F::none, {1, 0, 0, 1}, {}, {}, {},
         {}},
    };
    auto& cache = AppDataCache::shared();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The cache is shared by all rows, so each row sets the user, flags and fakes anew and
        // does not depend on what the row before left behind.
        cache.curUser = cachedUser(QStringLiteral("8001"), QStringLiteral("pw"));
        menuState.reset();
        cache.isLogin = row.before.isLogin;
        cache.isRetry = row.before.isRetry;
        cache.isReconnect = row.before.isReconnect;
        cache.logout4Retry = row.before.logout4Retry;
        flows->shown = row.homeShown ? testsupport::FakeFlowFactory::Shown::home
                                     : testsupport::FakeFlowFactory::Shown::none;
        rtc->presenceValue = row.presence;
        reachable = row.reachable;
        // Alerts pile up over the rows, so a row is judged by the growth in their number.
        const auto alertsBefore = alerts.tips().size();
        // Cleared after the setup, so the log holds only what the handler causes.
        log->clear();
        app->handleLoginStatus(row.status, row.error);
        EXPECT_EQ(cache.loginStatus.load(), row.status);
        EXPECT_EQ(cache.loginError, row.error);
        EXPECT_EQ(flagsOf(cache), row.after);
        EXPECT_EQ(effects(), row.effects);
        EXPECT_EQ(menuState, row.menu);
        const auto tips = alerts.tips();
        if (row.alertMessage.isEmpty()) {
            EXPECT_EQ(tips.size(), alertsBefore);
            continue;
        }
        ASSERT_EQ(tips.size(), alertsBefore + 1);
        const auto& alert = tips.back();
        EXPECT_EQ(alert.title, row.alertTitle ? std::optional(l10n::text(*row.alertTitle)) : std::nullopt);
        EXPECT_EQ(alert.info, l10n::text(row.alertMessage));
        EXPECT_EQ(alert.confirm, l10n::text(QStringLiteral("know_title")));
        EXPECT_FALSE(alert.cancel);
        EXPECT_TRUE(alert.countdown);
        EXPECT_EQ(alert.remain, 3);
        EXPECT_EQ(alert.width, 400);
        // Only the alerts that end the session lead to the login page.
        log->clear();
        alerts.answer(AlertClickType::confirm);
        // No login page follows for network_exception without network, as in "closed without
        // network". "ping time-out" has the same message but a reachable network, so confirming it
        // does open the page.
        EXPECT_EQ(log->matching("flows.login").size(), row.alertMessage == QLatin1String("network_exception") &&
                                                               row.reachable == std::optional<bool>(false)
                                                           ? 0
                                                           : 1);
    }
}

TEST_F(SessionTest, ARetryLogsInAgainHalfASecondLaterOrShowsTheLoginPage)
{
    auto& cache = AppDataCache::shared();
    cache.isLogin = true;
    cache.curUser = cachedUser(QStringLiteral("8001"), QStringLiteral("pw"));
    app->handleLoginStatus(RTCLoginStatus::closed, RTCLoginFailure::socket);
    // The pair of 499 ms and 1 ms pins the delay: nothing just before half a second, the login
    // exactly at it.
    clock.advance(rt::Millis(499));
    EXPECT_TRUE(log->matching("rtc.login").isEmpty());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(log->matching("rtc.login"), QStringList{"rtc.login 8001 pw macOS"});

    // Without a password: the login page at once, no re-login later.
    log->clear();
    cache.isLogin = true;
    // With isRetry still set, a further failure would raise the login_failure alert, as the table
    // shows, and not reach the retry path.
    cache.isRetry = false;
    cache.curUser = cachedUser(QStringLiteral("8001"), std::nullopt);
    app->handleLoginStatus(RTCLoginStatus::closed, RTCLoginFailure::socket);
    EXPECT_EQ(log->matching("flows."), (QStringList{"flows.clearHome", "flows.login"}));
    clock.advance(rt::Millis(1000));
    EXPECT_TRUE(log->matching("rtc.login").isEmpty());
    // Going to the login page for lack of a password also forgets the own number and the cached
    // user.
    EXPECT_EQ(Settings::ownNumber(), QString());
    EXPECT_FALSE(cache.curUser);
}

TEST_F(SessionTest, AnAlertLeftAloneShowsTheLoginPageAfterItsCountDown)
{
    // The application below keeps a pointer to this local, so it is reset at the end of the test,
    // before the facility is destroyed.
    AlertWC facility;
    app.reset();
    Application::Services s;
    s.rtc = rtc;
    s.alerts = &facility;
    s.flows = flows;
    s.disconnectPushSocket = [log = log] { log->add(QStringLiteral("socket.disconnect")); };
    app = std::make_unique<Application>(std::move(s));
    // The alert needs a shown window to sit on.
    app->mainWindowWidget()->show();
    AppDataCache::shared().isLogin = true;
    app->handleLoginStatus(RTCLoginStatus::closed, RTCLoginFailure::networkTimeout);
    // Takes 31 steps of 100 ms, so the page must stay away for the first 3100 ms.
    for (int ms = 0; ms < 3100; ms += 100) {
        clock.advance(rt::Millis(100));
        if (!log->matching("flows.login").isEmpty())
            ADD_FAILURE() << "login page at " << ms + 100 << " ms";
    }
    EXPECT_TRUE(log->matching("flows.login").isEmpty());
    // Allows up to ten further steps of 50 ms, so the page has to appear by 3600 ms. Processing
    // events lets work posted to the Qt loop run between the steps.
    for (int i = 0; i < 10 && log->matching("flows.login").isEmpty(); ++i) {
        clock.advance(rt::Millis(50));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(log->matching("flows.login").size(), 1);
    app.reset();
}

TEST_F(SessionTest, LogOffFromAnotherThreadActsOnTheMainThread)
{
    auto events = rtc->events();
    ASSERT_FALSE(events); // registered by setupSDK only
    app->setupSDK();
    events = rtc->events();
    ASSERT_TRUE(events);
    log->clear();
    // The thread is joined before anything is compared, and the main loop has not turned yet, so
    // the log shows just what ran on the calling thread.
    std::thread([events] { events->didLogOff(); }).join();
    // The record is written at once; the rest waits for the main thread.
    EXPECT_EQ(entries({"record.4", "notify.", "flows."}), QStringList{"record.4 Application didLogOff"});
    QCoreApplication::processEvents();
    EXPECT_EQ(entries({"notify.", "flows."}),
              (QStringList{"notify.app_terminal_notify", "notify.logout_notify", "flows.clearHome", "flows.login"}));

    log->clear();
    // With this set, a log-off is still recorded but sends no notifications and leaves the pages
    // alone.
    app->setSelfDeactive(true);
    std::thread([events] { events->didLogOff(); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(entries({"record.4", "notify.", "flows."}), QStringList{"record.4 Application didLogOff"});
}

TEST_F(SessionTest, SleepAndWake)
{
    auto& cache = AppDataCache::shared();
    cache.curUser = cachedUser(QStringLiteral("8001"), QStringLiteral("pw"));
    app->start();
    log->clear();

    display->sleep();
    // This flag marks the log-out as the application's own; in the table, a close that arrives
    // with it set while home is shown raises no alert.
    EXPECT_TRUE(cache.logout4Retry);
    EXPECT_EQ(entries({"record.2 Application", "notify.", "rtc."}),
              (QStringList{"record.2 Application 进入睡眠", "notify.app_terminal_notify", "rtc.logout"}));
    display->wake();
    clock.advance(rt::Millis(499));
    EXPECT_TRUE(log->matching("rtc.login").isEmpty());
    clock.advance(rt::Millis(1));
    EXPECT_EQ(log->matching("rtc."), (QStringList{"rtc.logout", "rtc.login 8001 pw macOS"}));

    // Asleep again within the half second: no login while asleep.
    log->clear();
    // The first wake would log in after 500 ms, but the second sleep comes at 200 ms. The 1000 ms
    // after it run past that moment, and only the two log-outs remain.
    display->sleep();
    display->wake();
    clock.advance(rt::Millis(200));
    display->sleep();
    clock.advance(rt::Millis(1000));
    EXPECT_EQ(log->matching("rtc."), (QStringList{"rtc.logout", "rtc.logout"}));

    // An empty password is a password.
    log->clear();
    // QString() fills the optional with an empty string, unlike std::nullopt below. The expected
    // line therefore has two spaces where the password would stand.
    cache.curUser = cachedUser(QStringLiteral("8001"), QString());
    // The display is still asleep from the steps above, so a wake alone is enough.
    display->wake();
    clock.advance(rt::Millis(500));
    EXPECT_EQ(log->matching("rtc.login"), QStringList{"rtc.login 8001  macOS"});

    // None at all: the login page at once.
    log->clear();
    cache.curUser = cachedUser(QStringLiteral("8001"), std::nullopt);
    display->wake();
    EXPECT_EQ(log->matching("flows."), (QStringList{"flows.clearHome", "flows.login"}));
    clock.advance(rt::Millis(1000));
    EXPECT_TRUE(log->matching("rtc.login").isEmpty());
}

TEST_F(SessionTest, AccountChangesPushedByTheService)
{
    auto& db = DBProvider::shared();
    db.createUserTableIfNeeded();
    UserItem own;
    own.qpNum = QStringLiteral("8001");
    own.nickName = QStringLiteral("Old");
    own.myself = QStringLiteral("1");
    // The own row must be in the table before the changes arrive, since they are read back through
    // queryLatestMySelf.
    db.insertUser(own);
    Settings::setOwnNumber(QStringLiteral("8001"));
    auto& cache = AppDataCache::shared();
    cache.curUser = cachedUser(QStringLiteral("8001"), QStringLiteral("pw"));
    // Gives the join password a configuration to be stored in; the later part of the test takes it
    // away again.
    cache.roomConfig = RoomConfig{};

    app->handleUserInfoChanged(RTCUserChangeType::joinPassword{QStringLiteral("4321")});
    EXPECT_EQ(cache.roomConfig->joinPsw, QStringLiteral("4321"));
    app->handleUserInfoChanged(RTCUserChangeType::nickName{QStringLiteral("New")});
    EXPECT_EQ(cache.curUser->nickName, QStringLiteral("New"));
    EXPECT_EQ(db.queryLatestMySelf()->nickName, QStringLiteral("New"));
    app->handleUserInfoChanged(RTCUserChangeType::avatarID{QStringLiteral("av-1")});
    EXPECT_EQ(cache.curUser->avatarID, QStringLiteral("av-1"));
    EXPECT_EQ(db.queryLatestMySelf()->avatarID, QStringLiteral("av-1"));

    // Without a room configuration only the notification goes out.
    cache.roomConfig.reset();
    app->handleUserInfoChanged(RTCUserChangeType::joinPassword{QStringLiteral("1")});
    EXPECT_FALSE(cache.roomConfig);
    // The join password is announced first and last: the second time there was nowhere to store
    // it, and no configuration was made for it.
    EXPECT_EQ(log->matching("notify."),
              (QStringList{"notify.k_JoinPsw_Changed_Notify_Name", "notify.nickname_change_notify",
                           "notify.avatar_change_notify", "notify.k_JoinPsw_Changed_Notify_Name"}));

    cache.companyName.accept(QStringLiteral("Acme"));
    cache.companyNumber = QStringLiteral("c1");
    cache.companyAdmin = QStringLiteral("boss");
    cache.deviceNum = 3;
    int published = 0;
    auto sub = cache.companyName.subscribe([&](const QString&) { ++published; });
    // Discards anything delivered on subscribing, so that only the publication caused by
    // exitCompany is counted.
    published = 0;
    app->handleUserInfoChanged(RTCUserChangeType::exitCompany{});
    EXPECT_EQ(published, 1);
    EXPECT_EQ(cache.companyName.value(), QString());
    EXPECT_EQ(cache.companyNumber, QString());
    EXPECT_EQ(cache.companyAdmin, QString());
    EXPECT_EQ(cache.deviceNum, 0);
    // The subscriber refers to the local counter while the cache lives on after the test, so the
    // subscription ends here.
    sub.dispose();

    log->clear();
    app->handleUserInfoChanged(RTCUserChangeType::password{});
    const auto tips = alerts.tips();
    ASSERT_FALSE(tips.empty());
    EXPECT_EQ(tips.back().title, l10n::text(QStringLiteral("safe_warn")));
    EXPECT_EQ(tips.back().info, l10n::text(QStringLiteral("pwd_changed")));
    EXPECT_EQ(tips.back().confirm, l10n::text(QStringLiteral("confirm")));
    // Nothing is announced while the alert is open; the answer below sets off the same sequence as
    // a log-off by the service.
    EXPECT_TRUE(log->matching("notify.").isEmpty());
    alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(entries({"notify.", "flows."}),
              (QStringList{"notify.app_terminal_notify", "notify.logout_notify", "flows.clearHome", "flows.login"}));
}

TEST_F(SessionTest, BookedMeetingChangesAreAnnounced)
{
    // Registers the application's events with the RTC fake; before this call, events() returns
    // null.
    app->setupSDK();
    rtc->events()->didRoomBookChanged();
    EXPECT_EQ(log->matching("notify."), QStringList{"notify.k_Sync_Book_Changed_Notify_Name"});
}

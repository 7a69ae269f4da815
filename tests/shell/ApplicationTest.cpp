/*
 * Drives the application object and its AppDelegate through launch, tray menu, closing,
 * termination, links and a second launch, and checks what reaches the outside. The fakes write
 * calls, notifications and records into one log, so comparing a filtered list of entries checks
 * both content and order. Tests that build a delegate start the application, replace the quit hook
 * where a quit would be reached, and clear the log before the step under test. Time on the
 * fixture's clock moves only when a test advances it, while signals, the second instance and the
 * keyring need a real event loop. The last part starts child processes on private session buses,
 * in which the launch runs against a keyring of no use.
 */
#include "ShellFixture.h"

#include "shell/AppDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <future>
#include <thread>

#include <unistd.h>

using namespace shelltest;

namespace {

// Polls up to 500 times with 20 ms between, about ten seconds in all. qWait keeps the event loop
// turning, so queued calls and socket traffic get through meanwhile. The condition runs once more
// after the loop, even when it has already held, so it must give the same answer when asked twice.
bool waitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500 && !condition(); ++i)
        QTest::qWait(20);
    return condition();
}

// Pairs each entry's number with its enabled state, in menu order. An action without a number in
// its data would show up as 0, since toInt gives 0 for an empty variant.
QList<std::pair<int, bool>> menuStates(QMenu* menu)
{
    QList<std::pair<int, bool>> out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out.append({a->data().toInt(), a->isEnabled()});
    return out;
}

} // namespace

TEST_F(ShellTest, LaunchWithoutACachedUserShowsSignInInACentredWindow)
{
    // Both settings are emptied and both flags set to the wrong value first, so the checks below
    // can pass only if the launch itself fills in the defaults and resets the flags.
    Settings::setServerUrl(std::nullopt);
    Settings::setServerPort(std::nullopt);
    AppDataCache::shared().isLogin = true;
    AppDataCache::shared().logout4Retry = true;
    auto& application = makeApp();
    application.start();

    EXPECT_EQ(*Settings::serverUrl(), Settings::defaultServerHost());
    EXPECT_EQ(*Settings::serverPort(), QStringLiteral("5222"));
    EXPECT_FALSE(AppDataCache::shared().isLogin);
    EXPECT_FALSE(AppDataCache::shared().logout4Retry);
    // One list across several prefixes pins the order between them: the libraries come first, the
    // client is set up before the sign-in page shows, and the permission questions come after it.
    EXPECT_EQ(entries({"setupLibs", "rtc.", "flows.", "permissions.", "record.2 App_", "uploadLogs"}),
              (QStringList{"setupLibs", QStringLiteral("rtc.setup %1:5222").arg(Settings::defaultServerHost()),
                           "rtc.addDelegate", "rtc.setDebugOSTag 1", "flows.login", "permissions.video",
                           "permissions.audio", "permissions.accessibility prompt=1", "record.2 App_DidFinishLaunching",
                           "uploadLogs"}));
    EXPECT_EQ(provider->requests, 1);

    QMainWindow* window = application.mainWindowWidget();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(375, 667));
    EXPECT_EQ(window->minimumSize(), QSize(375, 667));
    const QRect visible = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // A difference of one pixel is allowed because halving rounds: on a screen 1920 wide, a frame
    // of 375 leaves 1545, and half of that is 772 in whole numbers.
    EXPECT_LE(std::abs(frame.x() - (visible.x() + (visible.width() - frame.width()) / 2)), 1);
    EXPECT_LE(std::abs(frame.y() - (visible.y() + (visible.height() - frame.height()) / 2)), 1);
    // The clock has not been advanced, so a timer started by the launch is still waiting.
    // Comparing the whole list also shows that no second one was left behind.
    EXPECT_EQ(clock.pendingDelays(), std::vector<rt::Millis>{rt::Millis(10)});
}

TEST_F(ShellTest, LaunchWithACachedUserShowsHomeWithAutomaticLogin)
{
    // The user has to be cached before start, which picks between the sign-in page and the home
    // page.
    AppDataCache::shared().curUser = cachedUser(QStringLiteral("8001"), QStringLiteral("pw"));
    permissions->accessibility = false;
    makeApp().start();
    EXPECT_EQ(log->matching("flows."), QStringList{"flows.home autoLogin=1"});
    EXPECT_EQ(log->matching("permissions.open"), QStringList{"permissions.open 4"});
    // No pane grants input control on this desktop: the user is told.
    QCoreApplication::processEvents();
    // The alerts are read after the event loop has run, and the size is asserted before the first
    // element is used.
    const auto tips = alerts.tips();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].info, l10n::text(QStringLiteral("input_control_unavailable")));
}

TEST_F(ShellTest, PortTextDecidesWhetherTheRealTimeClientIsSetUp)
{
    // An empty port means that the text must be refused and that the client must not be touched at
    // all.
    struct Row {
        const char* text;
        std::optional<int> port;
    };
    // The accepted range is 1 to 65535, with 0 and 65536 just outside it. 2147483648 is one more
    // than a 32-bit int holds, so it must be refused and not wrap round. A leading plus sign
    // passes, while a leading space, a letter inside or a minus sign does not.
    const Row rows[] = {{"5222", 5222}, {"+5222", 5222}, {"65535", 65535}, {"52a2", {}},    {"", {}},
                        {"0", {}},      {"65536", {}},   {"-5", {}},       {"2147483648", {}}, {" 5222", {}}};
    auto& application = makeApp();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Without this, the entries of an earlier accepted row would still match when a refused
        // row expects none.
        log->clear();
        Settings::setServerPort(QString::fromLatin1(row.text));
        application.setupSDK();
        if (row.port) {
            // The client gets the parsed number and the record keeps the text as typed: "+5222"
            // gives host.test:5222 here but host.test:+5222 in the record below.
            EXPECT_EQ(log->matching("rtc.setup"), QStringList{QStringLiteral("rtc.setup host.test:%1").arg(*row.port)});
            EXPECT_EQ(log->matching("record.4 Application初始化RTCClient:"),
                      QStringList{QStringLiteral("record.4 Application初始化RTCClient:host.test:") + row.text});
        } else {
            EXPECT_TRUE(log->matching("rtc.").isEmpty());
            EXPECT_TRUE(log->matching("record.4 Application初始化RTCClient").isEmpty());
        }
    }
}

TEST_F(ShellTest, TheReportClosureKeepsDictionariesOnly)
{
    makeApp().setupSDK();
    ASSERT_TRUE(rtc->reportCallback);
    // An array has no "message" key to look up. It must be passed over without a record, so that
    // the single entry expected below comes from the object alone.
    rtc->reportCallback(nlohmann::json::array({1, 2}));
    rtc->reportCallback(nlohmann::json{{"message", "RTCClient 退出登录请求"}});
    EXPECT_EQ(log->matching("record.6"), QStringList{"record.6 RTCClient 退出登录请求"});
}

TEST_F(ShellTest, TrayMenuFollowsMeetingsLogOutAndLanguage)
{
    auto& application = makeApp();
    application.start();
    AppDelegate delegate(application, nullptr);
    delegate.quit = [] {};
    delegate.setup();
    // Kept for two uses: its entries are checked now, and its address is compared after the
    // language change. It must not be dereferenced after that change, because the delegate then
    // holds another menu.
    QMenu* menu = delegate.statusMenu();
    ASSERT_TRUE(menu);
    EXPECT_GE(menu->minimumWidth(), 180);
    // The empty key marks the place of the separator, so that keys and actions share one index.
    // The loop relies on this, which is why the sizes are asserted equal first.
    const QStringList keys{"join_meeting", "start_meeting", "book_meeting", "", "open_zuvanor", "close_zuvanor"};
    ASSERT_EQ(menu->actions().size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QAction* a = menu->actions()[i];
        EXPECT_EQ(a->isSeparator(), keys[i].isEmpty());
        if (!keys[i].isEmpty())
            EXPECT_EQ(a->text(), l10n::text(keys[i]));
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    using S = QList<std::pair<int, bool>>;
    // Entries 100 to 102 are the three meeting entries and follow the state. 103 and 104 open and
    // close the program and stay usable in both lists.
    const S on{{100, true}, {101, true}, {102, true}, {103, true}, {104, true}};
    const S off{{100, false}, {101, false}, {102, false}, {103, true}, {104, true}};
    EXPECT_EQ(menuStates(menu), on);

    auto& center = rt::NotificationCenter::defaultCenter();
    // The effects are checked on the very next lines without running the event loop, so the
    // observers must react while post is still running.
    center.post(kJoinRoomSuccessNotify);
    EXPECT_TRUE(application.isConWinVCShow());
    EXPECT_FALSE(application.mainWindowWidget()->isVisible());
    EXPECT_EQ(menuStates(delegate.statusMenu()), off);

    // A language change during the meeting keeps the entries off.
    const QString language = l10n::Localizer::shared().language();
    // Picks whichever of the two languages is not the current one, so a real change happens
    // whatever language the test run starts in.
    l10n::Localizer::shared().setLanguage(language == QLatin1String("en") ? QStringLiteral("zh-Hans")
                                                                           : QStringLiteral("en"));
    EXPECT_NE(delegate.statusMenu(), menu);
    EXPECT_EQ(menuStates(delegate.statusMenu()), off);
    EXPECT_EQ(delegate.windowActions()[0]->text(), l10n::text(QStringLiteral("hide_zuvanor")));
    // The localizer is shared by the whole process, so the language has to be put back for the
    // tests that follow.
    l10n::Localizer::shared().setLanguage(language);

    center.post(kExitRoomSuccessNotify);
    EXPECT_FALSE(application.isConWinVCShow());
    EXPECT_TRUE(application.mainWindowWidget()->isVisible());
    EXPECT_EQ(menuStates(delegate.statusMenu()), on);
    EXPECT_EQ(log->matching("ui.closeConferenceWindow").size(), 1);

    // Logging out turns the same three entries off as a meeting does, this time with no meeting
    // running.
    center.post(k_Logout_Notify_Name);
    EXPECT_EQ(menuStates(delegate.statusMenu()), off);
}

TEST_F(ShellTest, TrayActionsRecordPostAndQuit)
{
    auto& application = makeApp();
    application.start();
    AppDelegate delegate(application, nullptr);
    int quits = 0;
    // The quit is written into the same log as the notifications, which lets the list below prove
    // that the terminal notice is posted before the process is asked to quit.
    delegate.quit = [&] {
        log->add(QStringLiteral("quit"));
        ++quits;
    };
    delegate.setup();
    log->clear();
    // Triggers the entries in menu order, so the expected list reads as pairs from top to bottom:
    // a record of the click, then what the click did. The opening entry leaves a record only.
    for (QAction* a : delegate.statusMenu()->actions())
        if (!a->isSeparator())
            a->trigger();
    EXPECT_EQ(entries({"record.4 菜单栏", "notify.", "quit"}),
              (QStringList{"record.4 菜单栏图标-点击加入会议", "notify.k_Join_Meeting_Notify_Name",
                           "record.4 菜单栏图标-点击快速会议", "notify.k_Quick_Meeting_Notify_Name",
                           "record.4 菜单栏图标-点击预约会议", "notify.k_Book_Meeting_Notify_Name",
                           "record.4 菜单栏图标-点击打开Zuvanor - 正常打开", "record.4 菜单栏图标-点击关闭进程",
                           "notify.app_terminal_notify", "quit"}));
    EXPECT_EQ(quits, 1);
}

TEST_F(ShellTest, ClosingTheMainWindowHidesOrEndsTheSession)
{
    auto& application = makeApp();
    application.start();
    int quits = 0;
    {
        // The delegate lives in this inner scope so that the check after the scope can see what
        // its destructor restores: quitOnLastWindowClosed is false while it exists and true again
        // once it is gone.
        AppDelegate delegate(application, nullptr);
        delegate.quit = [&quits] { ++quits; };
        delegate.setup();
        QMainWindow* window = application.mainWindowWidget();
        EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());

        // The last ordinary window gone while the home window is hidden (a
        // picker closed during a share): the process stays.
        window->hide();
        // The signal is emitted by hand, since in a test Qt would send it only when the last real
        // window closes. With the home window merely hidden, it must not count as a quit.
        emit qApp->lastWindowClosed();
        EXPECT_EQ(quits, 0);
        window->show();

        // With this setting close() returns false, because the close is refused and the window
        // hidden instead. No terminal notice goes out, so a running meeting would go on.
        Settings::setWindowNotClose(true);
        EXPECT_FALSE(window->close());
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(log->matching("notify.app_terminal_notify").isEmpty());
        // Brought back by a later launch without arguments.
        delegate.handleArguments({});
        EXPECT_TRUE(window->isVisible());
        // Bringing the window back must not leave a quit pending from the refused close, so the
        // same signal still does nothing.
        emit qApp->lastWindowClosed();
        EXPECT_EQ(quits, 0);

        // Closing quits: the meeting ends on the notice, the process with the
        // last ordinary window.
        Settings::setWindowNotClose(false);
        // Now the close is accepted. The notice goes out during close(), but the quit count rises
        // only with the signal that follows.
        EXPECT_TRUE(window->close());
        EXPECT_EQ(log->matching("notify.app_terminal_notify").size(), 1);
        emit qApp->lastWindowClosed();
        EXPECT_EQ(quits, 1);
    }
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

TEST_F(ShellTest, TerminationPostsLogOutThenEndsProjectionThenRecords)
{
    // The fake projection gets the fixture's log, so its end can be placed between the log-out
    // notice and the shutdown of the media.
    auto projection = std::make_shared<testsupport::FakeProjectionModule>(log);
    auto& application = makeApp();
    application.start();
    AppDelegate delegate(application, projection);
    delegate.setup();
    EXPECT_EQ(log->matching("projection."), QStringList{"projection.init"});
    log->clear();
    // Called twice on purpose: each entry is expected once below, so a second call must add
    // nothing.
    delegate.terminate();
    delegate.terminate();
    EXPECT_EQ(entries({"notify.", "projection.", "rtc.shutdownMedia", "record.2"}),
              (QStringList{"notify.logout_notify", "projection.uninit", "rtc.shutdownMedia",
                           "record.2 applicationWillTerminate"}));
}

// SIGTERM reaches the delegate on the GUI thread: the meeting or call ends
// and the session logs out before the process quits; a second signal quits
// at once.
TEST_F(ShellTest, EndSignalLeavesLogsOutThenQuits)
{
    auto& application = makeApp();
    application.start();
    AppDelegate delegate(application, nullptr);
    int quits = 0;
    delegate.quit = [&quits] { ++quits; };
    // An empty list means that no signal has arrived yet. Each arrival adds whether the handler
    // ran on the GUI thread, where the delegate may touch windows.
    std::vector<bool> onGuiThread;
    TerminationSignals endSignals([&](int signal) {
        onGuiThread.push_back(QThread::currentThread() == qApp->thread());
        delegate.endOnSignal(signal);
    });
    // Fatal on failure, because an unhandled SIGTERM would end the test process itself at the next
    // step.
    ASSERT_TRUE(endSignals.isInstalled());
    log->clear();

    // The signal is sent to the whole process from a thread that is already gone when the wait
    // begins, so the handler's thread cannot simply be the sender's.
    std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !onGuiThread.empty(); }, 5000));
    EXPECT_EQ(onGuiThread, std::vector<bool>{true});
    // The leave first, the log-out at once after it; the log-out posts the
    // notification once more.
    EXPECT_EQ(entries({"notify.app_terminal_notify", "rtc.logout"}),
              (QStringList{"notify.app_terminal_notify", "notify.app_terminal_notify", "rtc.logout"}));
    EXPECT_EQ(quits, 0) << "the signalling thread gets its time first";
    // The quit comes later through the event loop. Waiting for a count of exactly 1 before the
    // next signal makes sure that the second quit belongs to SIGINT.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 5000));

    ::kill(::getpid(), SIGINT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 2; }, 5000));
    EXPECT_EQ(log->matching("rtc.logout").size(), 1) << "one log-out only";
}

TEST_F(ShellTest, BringingAWindowForwardRespectsARunningShare)
{
    auto& application = makeApp();
    application.start();
    AppDelegate delegate(application, nullptr);
    // Joining a room hides the home window, which leaves the conference window as the one to bring
    // forward. Three states follow: no content, a meeting that is sharing, and a meeting that is
    // not.
    rt::NotificationCenter::defaultCenter().post(kJoinRoomSuccessNotify);
    callUi->content = CallUi::ConferenceContent::none;
    EXPECT_FALSE(delegate.bringWindowForward());
    callUi->content = CallUi::ConferenceContent::meeting;
    callUi->shareRunning = true;
    EXPECT_FALSE(delegate.bringWindowForward());
    EXPECT_FALSE(callUi->conferenceWindow()->isVisible());
    callUi->shareRunning = false;
    EXPECT_TRUE(delegate.bringWindowForward());
    EXPECT_TRUE(callUi->conferenceWindow()->isVisible());
    // The home window must not be raised in place of the meeting's window, even when bringing one
    // forward succeeds.
    EXPECT_FALSE(application.mainWindowWidget()->isVisible());
}

TEST(AppDelegateLinks, UniversalLinks)
{
    using A = AppDelegate::LinkAction;
    using K = A::Kind;
    // The last field counts the path pieces that matched no keyword. It is compared as well as the
    // actions, so that a link can be seen to fail for the expected reason.
    struct Row {
        const char* url;
        std::vector<A> actions;
        int unmatched;
    };
    // The count follows from splitting the link at each "/". The first row gives "https:", an
    // empty piece, the host, joinMeeting, 123456 and 789, six pieces of which one is a keyword, so
    // 5 remain. In lower case the keyword does not match and all 6 remain. With joinMeeting twice
    // there are 7 pieces and both keywords match, which leaves 5 although only the first is acted
    // on.
    const Row rows[] = {
        {"https://meet.example/joinMeeting/123456/789", {{K::join, "123456", "789"}}, 5},
        // The number follows the keyword; a password is optional.
        {"https://meet.example/joinMeeting/123456", {{K::join, "123456", ""}}, 4},
        {"https://meet.example/joinMeeting/123456/", {{K::join, "123456", ""}}, 5},
        // Each component is decoded before matching, as a scheme link's query
        // is; an encoded "/" stays inside the password.
        {"https://meet.example/joinMeeting/123 456/x", {{K::join, "123 456", "x"}}, 5},
        {"https://meet.example/joinMeeting/%31%32%33/p%40ss%2Fw%25rd", {{K::join, "123", "p@ss/w%rd"}}, 5},
        {"https://meet.example/joinMeeting/123%2F456/x", {}, 5},
        // Acted on once.
        {"https://meet.example/joinMeeting/111/joinMeeting/222", {{K::join, "111", "joinMeeting"}}, 5},
        {"https://meet.example/joinmeeting/123456/789", {}, 6},
        {"https://meet.example/joinMeeting/12ab/789", {}, 5},
        {"https://meet.example/joinMeeting/1234567890123456789/x", {}, 5},
        {"https://meet.example/joinMeeting", {}, 3},
        {"https://meet.example/viewMeetingList", {{K::home, "", ""}}, 3},
        {"https:", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        QStringList unmatched;
        const auto actions = AppDelegate::universalLinkActions(QUrl(QString::fromUtf8(row.url)), &unmatched);
        EXPECT_EQ(actions, row.actions);
        EXPECT_EQ(unmatched.size(), row.unmatched) << unmatched.join(QLatin1Char('|')).toStdString();
    }
}

TEST(AppDelegateLinks, SchemeLinks)
{
    using A = AppDelegate::LinkAction;
    using K = A::Kind;
    // At most one action comes from a scheme link, and no value means that the link is ignored.
    struct Row {
        const char* url;
        std::optional<A> action;
    };
    // The command stands in the host part, whose case does not matter, and its values in the
    // query. With number=1&number=2 the last one wins, and a pwd without a value gives an empty
    // password. A query must be present: viewmeetinglist is ignored, but the same link ending in
    // "?" opens the home page.
    const Row rows[] = {
        {"zuvanor://joinmeeting?number=123456&pwd=x", A{K::join, "123456", "x"}},
        {"zuvanor://JoinMeeting?number=1&number=2&pwd=x", A{K::join, "2", "x"}},
        {"zuvanor://joinmeeting?number=123%20456&pwd", A{K::join, "123 456", ""}},
        {"zuvanor://joinmeeting?pwd=x", std::nullopt},
        {"zuvanor://joinmeeting?number=12a4", std::nullopt},
        {"zuvanor://joinmeeting?number=1234567890123456789", std::nullopt},
        {"zuvanor://joinmeeting/123456", std::nullopt},
        {"zuvanor://viewmeetinglist", std::nullopt},
        {"zuvanor://viewmeetinglist?", A{K::home, "", ""}},
        {"zuvanor://other?number=1", std::nullopt},
        {"zuvanor:?number=1", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(AppDelegate::schemeLinkAction(QUrl(QString::fromUtf8(row.url))), row.action);
    }
}

TEST_F(ShellTest, LinksNeedACachedUserForTheHomePage)
{
    auto& application = makeApp();
    application.start();
    AppDelegate delegate(application, nullptr);
    log->clear();
    // Nobody is cached yet, so the link is recorded but opens no page.
    delegate.handleArguments({QStringLiteral("zuvanor://viewmeetinglist?")});
    EXPECT_TRUE(log->matching("flows.").isEmpty());
    AppDataCache::shared().curUser = cachedUser(QStringLiteral("8001"), QStringLiteral("pw"));
    // The log is not cleared in between, so the single page entry below covers both links: the
    // first opened nothing, the second opened home without automatic login. Only the scheme link
    // leaves the record checked last.
    delegate.handleArguments({QStringLiteral("https://meet.example/a/viewMeetingList")});
    EXPECT_EQ(log->matching("flows."), QStringList{"flows.home autoLogin=0"});
    EXPECT_EQ(log->matching("record.4 外部链接调整"), QStringList{"record.4 外部链接调整zuvanor://viewmeetinglist?"});
}

TEST_F(ShellTest, ASecondLaunchHandsItsLinkToTheRunningOne)
{
    // Both instances use this directory and the same name, which is how they find each other. A
    // fresh directory keeps them apart from any other run.
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("zt-shell"), runtime.path());
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    auto& application = makeApp();
    application.start();
    AppDelegate delegate(application, nullptr);
    // The delegate is given as the context object, so the connection ends with it and the lambda
    // cannot run on a destroyed delegate.
    QObject::connect(&first, &SingleInstance::argumentsReceived, &delegate,
                     [&delegate](const QStringList& args) { delegate.handleArguments(args); });
    const QString link = QStringLiteral("zuvanor://joinmeeting?number=123456&pwd=1");
    // Started on another thread so that this one can go on turning its event loop. The captured
    // link and directory outlive the task, because the future is destroyed before them and its
    // destructor waits for the task to end.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance other(QStringLiteral("zt-shell"), runtime.path());
        return other.start({link});
    });
    // A wait of zero seconds only asks whether the result is there. A plain get() here would block
    // the event loop that the first instance needs.
    ASSERT_TRUE(waitUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), SingleInstance::Role::Secondary);
    ASSERT_TRUE(waitUntil([&] { return log->matching("record.4 外部链接调整").size() == 1; }));
    EXPECT_EQ(log->matching("record.4 Application 外部链接加入会议").size(), 1);
}

// On a session bus of the test's own whose keyring gives no usable answer:
// the parent starts the bus and runs the launch in a child; an ordinary run
// skips it.

#include "data/KeychainHelper.h"
#include "secrets/SecretStore.h"
#include "shell/LibsManager.h"
#include "support/PrivateSessionBus.h"

#include "NorvexLogger/LogManager.h"

namespace {

class ShellOnPrivateBus : public ShellTest {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp, so neither the shell fixture's own setup nor the test body
        // runs outside a child process.
        if (!testsupport::PrivateSessionBus::adoptInChild())
            GTEST_SKIP() << "runs in a child of ShellSessionBus";
        ShellTest::SetUp();
    }

    // The launch, as main runs it; then the keyring's answer, or its bound
    // when it never answers; then the store falls back to the private file.
    void launchAndFallBack(bool keyringAnswers)
    {
        auto& store = secrets::SecretStore::shared();
        // Without this check a store that began on the private file would pass the rest without
        // any fallback having taken place.
        ASSERT_EQ(store.backend(), secrets::SecretStore::Backend::Keychain) << "the keyring can be started";
        LibsManager::shared().setupLibs();
        auto& application = makeApp();
        application.start();
        ASSERT_TRUE(application.mainWindowWidget()->isVisible());
        if (!keyringAnswers) {
            EXPECT_FALSE(store.isOpen());
            EXPECT_FALSE(norvex::LogManager::sharedManager().config()) << "the device identifier waits for the keyring";
            // Only the silent keyring needs this. The bound passes on the fixture's clock, so the
            // test does not wait for it in real time.
            clock.advance(secrets::SecretStore::kKeyringAnswerBound);
        }
        ASSERT_TRUE(waitUntil([&] { return store.isOpen(); }));
        EXPECT_EQ(store.backend(), secrets::SecretStore::Backend::File);

        // The event log got its device identifier, kept in the private file.
        const auto config = norvex::LogManager::sharedManager().config();
        ASSERT_TRUE(config);
        // A second store opened on the same path reads the identifier from the file itself, and
        // not from anything the shared store holds in memory.
        secrets::SecretStore file(secrets::SecretStore::Backend::File, store.filePath());
        EXPECT_EQ(KeychainHelper::read(file), config->deviceId);
        EXPECT_FALSE(config->deviceId.isEmpty());
    }
};

} // namespace

TEST_F(ShellOnPrivateBus, AKeyringThatNeverAnswersHoldsUpNoWindow) { launchAndFallBack(false); }

TEST_F(ShellOnPrivateBus, AKeyringThatWouldAskForANewPasswordIsNotUsed) { launchAndFallBack(true); }

TEST(ShellSessionBus, LaunchesOnKeyringsThatNeverAnswerOrWouldAskRunInChildren)
{
    // Each filter has to match the start of one test name of the fixture above, so renaming such a
    // test means changing its filter here too.
    const struct {
        const char* name;
        testsupport::PrivateSessionBus::Secrets secrets;
        const char* filter;
    } cases[] = {
        {"never answers", testsupport::PrivateSessionBus::Secrets::keyringThatNeverAnswers,
         "ShellOnPrivateBus.AKeyringThatNeverAnswers*"},
        {"would ask", testsupport::PrivateSessionBus::Secrets::keyringThatAsks,
         "ShellOnPrivateBus.AKeyringThatWouldAsk*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString report;
        // The child's report is printed only when the run fails, since the parent sees no more
        // than success or failure otherwise.
        EXPECT_TRUE(testsupport::PrivateSessionBus::runOneTestOn(c.secrets, QString::fromLatin1(c.filter), &report))
            << report.toStdString();
    }
}

// The home page's avatar menu and logout, its notification observers, and
// its reactions to the network, contact projection notices and the windows
// of a share started from home.

#include "HomeHarness.h"

#include "core/UserDefaults.h"
#include "core/YoqConfig.h"
#include "kit/Menu.h"
#include "kit/MenuElement.h"
#include "kit/MenuItem.h"
#include "kit/Window.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "sharing/DesktopService.h"
#include "sharing/HomeShareController.h"
#include "sharing/SharePickerPort.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <nlohmann/json.hpp>
#include <QScreen>
#include <QTest>

using home_test::HomeHarness;

namespace {

// Expectations go through the same text lookup as the page, so they hold in whichever language is
// active.
QString reactTr(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// Titles keep the item order, so an index into the result is also the index into items() that a
// test uses to run an action.
QStringList menuTitles(const Menu& menu)
{
    QStringList out;
    for (const MenuItem& item : menu.items())
        out << item.title();
    return out;
}

// The object travels as the notification's payload, as the projection notice and the new avatar
// do, while info holds keyed details such as "bookId" or "shareEndReason".
void postHome(const QString& name, const QVariant& object = {}, const QVariantMap& info = {})
{
    rt::NotificationCenter::defaultCenter().post(name, object, info);
    // Observers may get the notice through the event queue. Without this pass a check right after
    // the call could still see the old state.
    QCoreApplication::processEvents();
}

// The desktop window service: records the clearing of its full-screen bookkeeping.
class FakeDesktop final : public DesktopService {
public:
    // Writes into a list owned by the fixture. The picker and the share operations write into the
    // same one, so a test can compare the order of steps across these collaborators.
    explicit FakeDesktop(QStringList& steps) : steps_(steps) {}
    QVariantMap getWinFrame(std::int32_t) override { return {}; }
    QVariantMap observedWindowState(std::int32_t, std::int32_t, const QString&, const QString&) override { return {}; }
    QVariantMap replacementWindow(std::int32_t, std::int32_t, const QString&, const QString&, bool, bool) override
    {
        return {};
    }
    bool hasWindowFamily(std::int32_t, const QString&, const QString&, bool) override { return false; }
    void clearFullscreenDic() override { steps_ << QStringLiteral("clearFullscreenDic"); }
    void clearObservedState(std::int64_t) override {}

private:
    // Held by reference, so the list has to outlive this fake.
    QStringList& steps_;
};

// The share picker: a window (7, of process 3) is picked at once.
class FakePicker final : public SharePickerPort {
public:
    explicit FakePicker(QStringList& steps) : steps_(steps) {}
    // Calls start before returning, so whatever the page does to begin sharing has run by the time
    // open() is done. No test has to wait for a choice.
    void open(const ShareWindowViewModelPtr&, bool, bool, StartCallback start) override
    {
        // Noted before start is called, which is why "list" comes ahead of "clearFullscreenDic" in
        // the projection test.
        steps_ << QStringLiteral("list");
        auto vm = std::make_shared<ShareWindowViewModel>();
        // These two numbers come back in the recorded startWirelessShare call as "7 3", which
        // shows that the picked window is the one shared.
        vm->winID = 7;
        vm->pid = 3;
        start(vm, true, false);
    }
    // The choice is made inside open(), so no picker is ever left standing.
    bool isOpen() const override { return false; }
    void setChecks(bool, bool) override {}
    void close() override { steps_ << QStringLiteral("closePicker"); }

private:
    QStringList& steps_;
};

} // namespace

// A page on fakes that records the application hand-overs.
struct HomeReactions : ::testing::Test {
    HomeHarness h;
    HomeViewController* page = nullptr;
    // Application hand-overs in the order they happen, each as a name followed by its arguments,
    // for example "relogin 8001 pw".
    QStringList steps;
    // The page's own callback, caught in SetUp. Calling it with true or false plays a report from
    // the network, and a test asserts it is set before using it.
    std::function<void(bool)> reachability;
    QList<QUrl> opened;
    QStringList whiteboard;
    // Declared before desktop, which binds a reference to it, so the list is built first and
    // destroyed last.
    QStringList shares;
    FakeDesktop desktop{shares};
    std::shared_ptr<FakePicker> picker;

    void SetUp() override
    {
        // The console address test stores these values and leaves two of them behind at its end.
        // Removing them here keeps one test's addresses from deciding what another one opens.
        for (const char* key : {HomeViewController::companyConsoleKey, HomeViewController::companyTestConsoleKey,
                                HomeViewController::productionHostKey, HomeViewController::testHostKey})
            UserDefaults::remove(QString::fromLatin1(key));
        Settings::setServerUrl(std::nullopt);
        // A copy of the harness's services, so the recorders below replace single entries and the
        // rest stay as the harness set them.
        auto s = std::make_shared<HomeServices>(*h.services);
        s->toLoginPage = [this] { steps << QStringLiteral("toLoginPage"); };
        s->relogin = [this](const QString& account, const QString& password) {
            steps << QStringLiteral("relogin %1 %2").arg(account, password);
        };
        // The flag is formatted as a number, so the steps read "multiShare 0" and "multiShare 1".
        s->setMultiShare = [this](bool on) { steps << QStringLiteral("multiShare %1").arg(on); };
        // Nothing is really observed, so an empty disposable is enough. The callback is kept for
        // the test to drive by hand.
        s->observeReachability = [this](std::function<void(bool)> onValue) {
            reachability = std::move(onValue);
            return rx::Disposable();
        };
        s->openUrl = [this](const QUrl& url) { opened << url; };
        s->sendWhiteboardMessage = [this](const QString& type, const QString& text) { whiteboard << type + " " + text; };
        auto share = std::make_shared<HomeShareServices>();
        share->rtc = h.rtc;
        share->alerts = &h.alerts;
        share->desktop = &desktop;
        // Other operations pass without a trace, so the shares list shows just the ending of a
        // share.
        share->operateScreenShare = [this](const ScreenShareOperateType& op) {
            if (std::holds_alternative<ScreenShareOperateType::terminal>(op))
                shares << QStringLiteral("terminal");
        };
        // This name is passed on with a share and is found again in the recorded
        // startWirelessShare call.
        share->nickName = [] { return QStringLiteral("Ann"); };
        s->share = share;
        picker = std::make_shared<FakePicker>(shares);
        s->sharePicker = picker;
        // The changed copy has to be in place before the tab bar is built from it and before the
        // page starts, or they would work with services that record nothing.
        h.services = s;
        h.tabbar = std::make_unique<TabbarController>(h.services);
        h.tabbar->resize(375, 667);
        page = h.start();
        // Puts the logout notice into the same list as the hand-overs, so its place relative to
        // "toLoginPage" can be checked.
        rt::NotificationCenter::defaultCenter().observe(k_Logout_Notify_Name, page, [this](const auto&) {
            steps << QStringLiteral("logout_notify");
        });
    }

    // Puts a user into the cache directly, without a login request. It leaves isLogin alone, so a
    // test that needs a live login sets that itself, and psw stays empty unless a password is
    // given.
    void signIn(const QString& number = QStringLiteral("1234567890"), std::optional<QString> psw = std::nullopt)
    {
        auto user = std::make_shared<UserItem>();
        user->qpNum = number;
        user->nickName = QStringLiteral("Ann");
        user->psw = psw;
        h.cache->curUser = user;
        // Sent after curUser is set, so a subscriber that looks into the cache meets the same user
        // it was handed.
        h.cache->userSubject.accept(user);
        Settings::setOwnNumber(number);
    }
};

TEST_F(HomeReactions, ProfileMenuFollowsUserAndCompany)
{
    // With no user in the cache the menu is still created but holds no items.
    EXPECT_EQ(page->makeProfileMenu()->numberOfItems(), 0);

    signIn();
    auto menu = page->makeProfileMenu();
    // The rows are the name, the number, the company, one that is not checked here, and at index 4
    // the logout, which the logout test runs by that index.
    ASSERT_EQ(menu->numberOfItems(), 5);
    EXPECT_EQ(menuTitles(*menu)[0], QStringLiteral("Ann"));
    // Ten digits are shown in groups of three, three and four: 1234567890 becomes 123 456 7890.
    EXPECT_EQ(menuTitles(*menu)[1], reactTr("number") + QStringLiteral(": 123 456 7890"));
    const MenuItem company = menu->items()[2];
    EXPECT_EQ(company.title(), reactTr("profile_company") + QStringLiteral(": ") + reactTr("no_company") + QStringLiteral(" "));
    EXPECT_TRUE(company.shouldMarquee);
    // The prefix equals the start of the title, up to and including the colon and blank. What
    // follows it is the company name or the "no company" text.
    EXPECT_EQ(company.marqueePrefix, reactTr("profile_company") + QStringLiteral(": "));
    ASSERT_TRUE(company.subMenu);
    // Without a company the sub-menu offers the two ways to get one. With a company it turns into
    // five rows about that company.
    EXPECT_EQ(menuTitles(*company.subMenu), (QStringList{reactTr("profile_joinCompany"), reactTr("profile_createCompany")}));
    EXPECT_EQ(menu->configuration()->contentWidth(), 200);
    EXPECT_EQ(menu->configuration()->menuItemHeight(), 40);

    h.cache->companyName.accept(QStringLiteral("Acme"));
    h.cache->companyNumber = QStringLiteral("C-9");
    h.cache->companyAdmin = QStringLiteral("Bob");
    // The menu is a snapshot of the cache at the moment it is made, so the changed company needs a
    // new one.
    menu = page->makeProfileMenu();
    const auto sub = menu->items()[2].subMenu;
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->numberOfItems(), 5);
    EXPECT_EQ(menuTitles(*sub)[0], QStringLiteral("Acme"));
    EXPECT_EQ(menuTitles(*sub)[1], reactTr("company_num_title") + QStringLiteral(": C-9"));
    EXPECT_EQ(sub->items()[3].titleColor(), QColor(0x01, 0x7A, 0xFF));
    EXPECT_EQ(sub->items()[4].hoverColor(), QColor(0xFF, 0x3E, 0x03));

    // Leaving asks first; confirming asks the service.
    sub->items()[4].action()(QUuid());
    ASSERT_FALSE(h.alerts.tips().empty());
    EXPECT_EQ(h.alerts.tips().back().title, reactTr("quit_company"));
    // The quit request is looked for after this answer, since the click on the row itself leads to
    // the question.
    h.alerts.answer(AlertClickType::confirm);
    EXPECT_TRUE(h.api->lastRequest(QStringLiteral("quitCompany")));
}

TEST_F(HomeReactions, ConsoleAddressTable)
{
    UserDefaults::set(QString::fromLatin1(HomeViewController::companyConsoleKey), QStringLiteral("https://console.example.com"));
    UserDefaults::set(QString::fromLatin1(HomeViewController::companyTestConsoleKey), QStringLiteral("https://test-console.example.com"));
    UserDefaults::set(QString::fromLatin1(HomeViewController::productionHostKey), QStringLiteral("meet.example.com"));
    UserDefaults::set(QString::fromLatin1(HomeViewController::testHostKey), QStringLiteral("test.example.com"));
    const struct {
        std::optional<QString> server;
        QString url;
    } cases[] = {
        {QStringLiteral("meet.example.com"), QStringLiteral("https://console.example.com")},
        {QStringLiteral("test.example.com"), QStringLiteral("https://test-console.example.com")},
        {QStringLiteral("10.0.0.5"), QStringLiteral("http://10.0.0.5:9906/login")},
        {QStringLiteral("https://private.example.org"), QStringLiteral("https://private.example.org:9906/login")},
        {std::nullopt, QStringLiteral("https://console.example.com:9906/login")},
    };
    for (const auto& c : cases) {
        Settings::setServerUrl(c.server);
        // Emptied for each row, so a size of one proves that this row opened exactly one address.
        opened.clear();
        page->openCompanyPlatform();
        ASSERT_EQ(opened.size(), 1) << c.url.toStdString();
        EXPECT_EQ(opened[0].toString(), c.url);
    }
    // Nothing configured and no server: nothing opens.
    for (const char* key : {HomeViewController::companyConsoleKey, HomeViewController::productionHostKey})
        UserDefaults::remove(QString::fromLatin1(key));
    // The two test-host values are still stored at this point, so the empty result also shows that
    // they do not serve as a fallback.
    Settings::setServerUrl(std::nullopt);
    opened.clear();
    page->openCompanyPlatform();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HomeReactions, LogoutRunsInOrder)
{
    signIn();
    Settings::setWechatLogin(true);
    // Starts at false so that the true expected below can come from the logout alone.
    Settings::setWechatLogout(false);
    page->didTapHeaderAvatar();
    ASSERT_TRUE(page->profileMenu);
    // Index 4 is the logout row. Its action is run directly and no alert is answered on the way,
    // so the whole logout has to happen within this call.
    page->profileMenu->items()[4].action()(QUuid());
    EXPECT_TRUE(h.rtc->calls().contains(QStringLiteral("logout")));
    EXPECT_TRUE(Settings::wechatLogout());
    // Logging out stores an empty number rather than removing the entry. The "unset" fallback
    // tells these two outcomes apart.
    EXPECT_EQ(Settings::ownNumber().value_or(QStringLiteral("unset")), QString());
    EXPECT_FALSE(h.cache->curUser);
    // The notice goes out before the login page is asked for, so observers of the logout react
    // first.
    EXPECT_EQ(steps, (QStringList{"logout_notify", "toLoginPage"}));
}

TEST_F(HomeReactions, NotificationTable)
{
    // The instant-meeting menu is open when the logout notice comes.
    h.tabbar->show();
    page->btnCheckClicked();
    ASSERT_TRUE(page->quickMenu->isOpen());
    postHome(k_Logout_Notify_Name);
    // The menu fades out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->quickMenu->isOpen(); }, testsupport::waitBound(5000)));
    EXPECT_FALSE(page->quickMenu->isOpen());

    postHome(k_Join_Meeting_Notify_Name);
    EXPECT_TRUE(page->coordinate()->joinWinVC);
    postHome(k_Book_Meeting_Notify_Name);
    EXPECT_TRUE(page->coordinate()->bookTypeWinVC);
    // Counted from here because opening the instant-meeting menu or starting the page may already
    // have caused checks. One notice must add exactly one.
    const int checks = h.connectionChecks;
    postHome(k_Quick_Meeting_Notify_Name);
    EXPECT_EQ(h.connectionChecks, checks + 1);
    postHome(kShowAudioSetupNotifyName);
    ASSERT_TRUE(page->coordinate()->setupWinVC);
    // The audio notice opens the settings window at page 3, read here from a property of the
    // window.
    EXPECT_EQ(page->coordinate()->setupWinVC->property("selectedPage").toInt(), 3);

    signIn();
    // The shared user object is changed in place and userSubject stays silent, so the label can
    // get the new name only through the notice.
    h.cache->curUser->nickName = QStringLiteral("Renamed");
    postHome(k_Nickname_Change_Notify_Name);
    EXPECT_EQ(page->lblName->text(), QStringLiteral("Renamed"));
    // A new avatar picked in the settings: shown round, as at sign-in.
    QImage picked(200, 200, QImage::Format_ARGB32);
    picked.fill(Qt::red);
    postHome(k_Avatar_Change_Notify_Name, picked);
    const QImage shown = page->btnHeader->pixmap().toImage();
    // The 200 by 200 picture is brought to the button's size. The centre keeps the picture's
    // colour, while the pixel at (1, 1) lies outside the circle and is fully transparent.
    ASSERT_EQ(shown.size(), page->btnHeader->size());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(1, 1).alpha(), 0);

    // A booking just made: the list is fetched again only with a "bookId" text.
    const auto listRequests = [this] { return h.api->requestNames().count(QStringLiteral("bookMeetingList")); };
    // Taken after sign-in and the earlier notices, which may have fetched the list themselves.
    const int before = listRequests();
    // The id is the number 7 here, not a text, so the notice is ignored and the count does not
    // move.
    postHome(k_Book_Meeting_Success_Notify_Name, {}, {{QStringLiteral("bookId"), 7}});
    EXPECT_EQ(listRequests(), before);
    postHome(k_Book_Meeting_Success_Notify_Name, {}, {{QStringLiteral("bookId"), QStringLiteral("b7")}});
    EXPECT_EQ(listRequests(), before + 1);
    // The id is remembered beyond the request, because the invitation can be shown only once a
    // reloaded list holds that booking.
    EXPECT_EQ(page->newBookId, QStringLiteral("b7"));
    // This notice needs no id: it fetches the list again as it is.
    postHome(k_Sync_Book_Changed_Notify_Name);
    EXPECT_EQ(listRequests(), before + 2);

    // Posted from a worker thread: handled on the GUI thread.
    const int tokens = h.rtc->calls().count(QStringLiteral("requestWebToken"));
    home_test::onWorkerThread([] { rt::NotificationCenter::defaultCenter().post(k_Login_Notify_Name); });
    // The worker's notice reaches the page through the GUI thread's event queue, so the token
    // request appears only after a flush.
    home_test::flushHomeEvents();
    EXPECT_EQ(h.rtc->calls().count(QStringLiteral("requestWebToken")), tokens + 1);

    // Without a parent every tab-bar notice is ignored.
    QWidget* parent = page->parentWidget();
    page->setParent(nullptr);
    postHome(k_Sync_Book_Changed_Notify_Name);
    postHome(k_Login_Notify_Name);
    EXPECT_EQ(listRequests(), before + 2);
    EXPECT_EQ(h.rtc->calls().count(QStringLiteral("requestWebToken")), tokens + 1);
    // Qt hides a widget when its parent changes, so the page may be invisible from here on. The
    // checks below look at state and recorded calls, which do not depend on that.
    page->setParent(parent);

    // The end of a share from home: only while one exists; a closed window asks first.
    postHome(k_End_Share, {}, {{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
    // No share has been started, so even the reason that would normally ask a question leaves no
    // step.
    EXPECT_TRUE(shares.isEmpty());
    ASSERT_TRUE(page->shareController());
    // A bare view model is enough for the controller to count as sharing. No window or picker is
    // needed.
    page->shareController()->shareWinVM = std::make_shared<ShareWindowViewModel>();
    postHome(k_End_Share, {}, {{QStringLiteral("shareEndReason"), QStringLiteral("stopped")}});
    EXPECT_EQ(shares, (QStringList{"clearFullscreenDic", "terminal"}));
    // Dropping the view model is what marks the share as over, and the next round therefore has to
    // set a new one.
    EXPECT_FALSE(page->shareController()->shareWinVM);
    shares.clear();
    page->shareController()->shareWinVM = std::make_shared<ShareWindowViewModel>();
    // The rest of this test may have raised alerts too, so the one expected below is counted from
    // here.
    const auto alertsBefore = h.alerts.tips().size();
    postHome(k_End_Share, {}, {{QStringLiteral("shareEndReason"), QStringLiteral("windowClosed")}});
    ASSERT_EQ(h.alerts.tips().size(), alertsBefore + 1);
    EXPECT_EQ(h.alerts.tips().back().title, reactTr("share_end_title"));
    // While the question stands the share is untouched. The clearing and the terminal operation
    // wait for the confirming answer.
    EXPECT_TRUE(shares.isEmpty());
    h.alerts.answer(AlertClickType::confirm);
    EXPECT_EQ(shares, (QStringList{"clearFullscreenDic", "terminal"}));
}

TEST_F(HomeReactions, ReachabilityShowsTheStripAndLogsInAgain)
{
    ASSERT_TRUE(reachability);
    reachability(false);
    EXPECT_EQ(page->netTipHeight(), 30);
    reachability(true);
    EXPECT_EQ(page->netTipHeight(), 0);
    // Nobody is logged in yet, so the return of the network takes the strip away and starts no new
    // login.
    EXPECT_TRUE(steps.isEmpty());

    signIn(QStringLiteral("8001"), QStringLiteral("pw"));
    // The page logs in again only for a session that was live. signIn alone does not set this.
    h.cache->isLogin = true;
    reachability(true);
    // The old session is logged out at once with both flags raised, which mark this logout as one
    // step of a retry. The new login follows later.
    EXPECT_TRUE(h.cache->isRetry);
    EXPECT_TRUE(h.cache->logout4Retry);
    EXPECT_TRUE(h.rtc->calls().contains(QStringLiteral("logout")));
    // The pause before logging in again is 500 ms: nothing at 499, and the relogin with the stored
    // number and password one millisecond later.
    h.clock.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(steps.isEmpty());
    h.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(steps, QStringList{"relogin 8001 pw"});

    // Without a password anywhere: the login page at once.
    steps.clear();
    h.cache->curUser->psw = std::nullopt;
    reachability(true);
    EXPECT_EQ(steps, QStringList{"toLoginPage"});
    // Waits past the 500 ms of the earlier case to show that no relogin trails behind the login
    // page.
    h.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(steps, QStringList{"toLoginPage"});
}

// The strip shows while there is neither a network path nor a live session,
// whichever of the two reports last; session reports come from any thread.
TEST_F(HomeReactions, NoNetworkStripFollowsTheRouteAndTheSession)
{
    ASSERT_TRUE(reachability);
    // Reports a session state from a worker thread, as the service may, then flushes so that the
    // page has taken it in before the next check.
    const auto session = [this](RTCLoginStatus status) {
        home_test::onWorkerThread(
            [&] { h.rtc->notify([&](RTCClientProtocol& d) { d.didLoginStatusChanged(status, {}); }); });
        home_test::flushHomeEvents();
    };
    session(RTCLoginStatus::open);
    reachability(false); // no default route, service answering
    EXPECT_EQ(page->netTipHeight(), 0);
    session(RTCLoginStatus::closed); // the session drops: no new route report needed
    EXPECT_EQ(page->netTipHeight(), 30);
    // A session that is still opening does not count as live, so the strip stays.
    session(RTCLoginStatus::opening);
    EXPECT_EQ(page->netTipHeight(), 30);
    session(RTCLoginStatus::open);
    EXPECT_EQ(page->netTipHeight(), 0);
    session(RTCLoginStatus::closed);
    // The session is still closed here. The path by itself is enough to take the strip away.
    reachability(true); // a path again
    EXPECT_EQ(page->netTipHeight(), 0);
}

TEST_F(HomeReactions, ContactProjectionTable)
{
    // Builds the notice with "isRecvAudio" present or left out. Its value is false in both uses,
    // so what matters below is whether the key exists.
    const auto notice = [](const QString& number, bool withRecvAudio) {
        QVariantMap m{{QStringLiteral("oriNumber"), QStringLiteral("5001")},
                      {QStringLiteral("number"), number},
                      {QStringLiteral("type"), 1},
                      {QStringLiteral("isCloseMic"), true},
                      {QStringLiteral("isCloseVideo"), false}};
        if (withRecvAudio)
            m.insert(QStringLiteral("isRecvAudio"), false);
        return QVariant(m);
    };
    // A notice without "isRecvAudio" is dropped before anything happens: not even multi-share is
    // switched off.
    postHome(k_Contact_ScreenShare_Notify_Name, notice(QStringLiteral("123456789"), false));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(h.conference->steps.isEmpty());
    EXPECT_FALSE(page->isContactScreenShare);

    // The "|1" ending sends this to a share with that number, while a plain number, as further
    // down, leads to joining a meeting.
    postHome(k_Contact_ScreenShare_Notify_Name, notice(QStringLiteral("8001|1"), true));
    // Multi-share is first switched off, which also happens on the way to a meeting, and then on
    // for this direct share.
    EXPECT_EQ(steps, (QStringList{"multiShare 0", "multiShare 1"}));
    // The picked window is shared to the number before "|1", microphone and camera off.
    EXPECT_EQ(shares, (QStringList{"list", "clearFullscreenDic"}));
    const QStringList started = h.rtc->calls().filter(QStringLiteral("startWirelessShare"));
    ASSERT_EQ(started.size(), 1);
    // The two false values stand for microphone and camera. The camera is off although the notice
    // says isCloseVideo is false, so a projection does not take that choice over.
    EXPECT_TRUE(started[0].contains(QStringLiteral(" 8001 7 3 false false Ann delegate true true false ")))
        << started[0].toStdString();
    EXPECT_TRUE(h.conference->steps.isEmpty());

    steps.clear();
    postHome(k_Contact_ScreenShare_Notify_Name, notice(QStringLiteral("123 456 789"), true));
    EXPECT_EQ(steps, QStringList{"multiShare 0"});
    // The blanks in the typed number are removed before it reaches the meeting window.
    EXPECT_EQ(h.conference->fields.roomNum, QStringLiteral("123456789"));
    EXPECT_TRUE(h.conference->fields.isScreenOnly);
    EXPECT_TRUE(h.conference->fields.isWirelessScreenJoin);
    EXPECT_TRUE(h.conference->fields.isFromJoin);
    EXPECT_FALSE(h.conference->fields.inviteMain);
    // "oriNumber" of the notice ends up in two places, the meeting's main number and the share
    // controller, so both know who asked for the projection.
    EXPECT_EQ(h.conference->fields.mainNumber, QStringLiteral("5001"));
    EXPECT_EQ(page->shareController()->oriNumber, QStringLiteral("5001"));
    EXPECT_EQ(page->shareController()->type, ShareJoinType::forRoom);
}

TEST_F(HomeReactions, WhiteboardFollowsTheBorderOnceTheDragEnds)
{
    QWidget whiteboardWindow;
    page->whiteboardWindow = &whiteboardWindow;
    // Three frame changes within 0.1 s: one message with the last size.
    page->updateWindowFrame(10, 10, 300, 200);
    // The changes fall at 0, 40 and 80 ms. The message is checked 100 ms after the last of them.
    h.clock.advance(std::chrono::milliseconds(40));
    page->updateWindowFrame(10, 10, 310, 200);
    h.clock.advance(std::chrono::milliseconds(40));
    page->updateWindowFrame(10, 10, 320.4, 199.6);
    h.clock.advance(std::chrono::milliseconds(100));
    // Sizes are rounded to whole numbers, 320.4 to 320 and 199.6 to 200. The JSON keys come out in
    // alphabetical order, so height stands first.
    EXPECT_EQ(whiteboard, QStringList{"WindowResized {\"height\":200,\"width\":320}"});
    EXPECT_EQ(whiteboardWindow.geometry(), QRect(10, 10, 320, 200));
    // The same whole-number size again, or a zero width: nothing.
    page->updateWindowFrame(20, 20, 320, 200);
    // The position moved to (20, 20), yet the size equals the last one sent, so no message goes
    // out.
    h.clock.advance(std::chrono::milliseconds(100));
    page->updateWindowFrame(20, 20, 0, 200);
    h.clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(whiteboard.size(), 1);
    // The overlay keeps a fixed size, and grows when told.
    EXPECT_EQ(whiteboardWindow.maximumSize(), QSize(0, 200));
    page->updateWindowFrame(20, 20, 640, 400);
    // The window takes its new size in the call itself. Only the message waits for the clock.
    EXPECT_EQ(whiteboardWindow.size(), QSize(640, 400));
    h.clock.advance(std::chrono::milliseconds(100));
    // Once the share's watch is released, the same size is sent again.
    page->updateWindowFrame(20, 20, 640, 400);
    h.clock.advance(std::chrono::milliseconds(100));
    // The second message is the one for 640 by 400. Repeating that size has added none.
    ASSERT_EQ(whiteboard.size(), 2);
    // Forgets the last size sent, so an equal size counts as new again.
    page->shareController()->releaseWinTimer();
    page->updateWindowFrame(20, 20, 640, 400);
    h.clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(whiteboard, (QStringList{"WindowResized {\"height\":200,\"width\":320}",
                                       "WindowResized {\"height\":400,\"width\":640}",
                                       "WindowResized {\"height\":400,\"width\":640}"}));
    whiteboard.clear();
    page->shareController()->releaseWinTimer();

    // The border moves three times; the fit comes 0.3 s after the last move.
    QWidget border;
    border.setGeometry(100, 100, 400, 300);
    border.show();
    QCoreApplication::processEvents();
    // Handed over after it has been shown and its events have run, so only the moves below start
    // the wait.
    page->setBorderWindow(&border);
    // Moves come at 0, 200 and 400 ms and each one starts the 0.3 s wait anew. After the loop 600
    // ms have passed, but only 200 since the last move, so the fit is still pending.
    for (int i = 0; i < 3; ++i) {
        border.move(110 + i * 10, 100);
        QCoreApplication::processEvents();
        h.clock.advance(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(page->updateCanvasSize);
    EXPECT_EQ(whiteboard.size(), 0);
    h.clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(page->updateCanvasSize);
    const QRect frame = border.frameGeometry();
    // The whiteboard sits 3 pixels inside the border on each side, which takes 6 off the width and
    // the height.
    EXPECT_EQ(whiteboardWindow.geometry(), QRect(frame.x() + 3, frame.y() + 3, frame.width() - 6, frame.height() - 6));
    // The fit goes through the same delayed sending as a direct size change, so its message needs
    // another 100 ms.
    h.clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(whiteboard.size(), 1);
    EXPECT_EQ(whiteboard.back(), QStringLiteral("WindowResized {\"height\":%1,\"width\":%2}")
                                     .arg(frame.height() - 6)
                                     .arg(frame.width() - 6));
    // Another window moving changes nothing.
    QWidget other;
    other.show();
    other.move(5, 5);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->updateCanvasSize);
    // Both windows live on this test's stack, so the page lets go of them before they are
    // destroyed.
    page->whiteboardWindow = nullptr;
    page->setBorderWindow(nullptr);
}

TEST_F(HomeReactions, ScreenAvatarMenuWithAndWithoutCompany)
{
    signIn();
    h.tabbar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.tabbar.get()));
    // With this variable set the test saves pictures of the screen into that folder. Without it
    // the test stops at checking that a click opens the menu.
    const QByteArray dir = qgetenv("ZT_HOME_SHOT_DIR");
    // The first round, with an empty name, shows the menu of a user without a company, and the
    // second the one with a company.
    for (const QString& company : {QString(), QStringLiteral("Acme Ltd")}) {
        h.cache->companyName.accept(company);
        h.cache->companyNumber = QStringLiteral("C-9");
        h.cache->companyAdmin = QStringLiteral("Bob");
        QCoreApplication::processEvents();
        QTest::mouseClick(page->btnHeader, Qt::LeftButton);
        ASSERT_TRUE(page->profileMenu && page->profileMenu->isOpen());
        if (dir.isEmpty()) {
            page->profileMenu->dismiss(false, false);
            continue;
        }
        // Real time for the menu to finish appearing. The test's own clock does not drive what is
        // painted on the screen.
        QTest::qWait(400);
        // Hover the company row to open its sub-menu.
        Window* w = page->profileMenu->window();
        ASSERT_TRUE(w);
        const auto rows = w->findChildren<MenuElement*>();
        ASSERT_GE(rows.size(), 3);
        // The hover is reported to the menu directly, with row and item both at index 2, the
        // company. The real mouse pointer is not moved.
        page->profileMenu->contentDidHover(rows[2], page->profileMenu->items()[2], true, {});
        // The sub-menu opens after a short hover, on the test's clock.
        h.clock.advance(std::chrono::seconds(1));
        QTest::qWait(600);
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString::fromLocal8Bit(dir) + (company.isEmpty() ? QStringLiteral("/avatar-menu.png")
                                                             : QStringLiteral("/avatar-menu-company.png")));
        page->profileMenu->dismiss(false, false);
        QTest::qWait(200);
    }
}

TEST_F(HomeReactions, BookingSuccessShowsItsInvitationOnceListedAndClosedWindowsAreDropped)
{
    signIn();
    YoqConfig config;
    config.sys_config = SysConfig();
    // The base of invitation links. The share code from the service is put at its end, which gives
    // a link ending in "/Q1".
    config.sys_config->url_room_share = QStringLiteral("https://m.example/s");
    h.cache->yoqConfig = config;
    // The bookings differ in their id alone, so a match can rest on nothing else.
    const auto booked = [](const char* id) {
        return nlohmann::json{{"roomSubject", "S"},  {"startT", "203012150900"}, {"endT", "203012151000"},
                              {"roomId", "123456789"}, {"joinPsw", ""},          {"hostPsw", ""},
                              {"bookId", id},          {"type", "0"},             {"deviceNumbers", ""},
                              {"operateType", "1"}};
    };
    // A caller with a single booking has to build the array by name, since braces round one JSON
    // value may copy it instead of making a list of one. Two bookings in braces do become an
    // array.
    const auto listReply = [](nlohmann::json items) {
        return nlohmann::json{{"code", 200}, {"data", {{"datas", std::move(items)}}}};
    };
    // The reloaded list lacks the booking: no invitation, the id is kept.
    h.api->enqueue(QStringLiteral("bookMeetingList"), listReply(nlohmann::json::array({booked("other")})));
    postHome(k_Book_Meeting_Success_Notify_Name, {}, {{QStringLiteral("bookId"), QStringLiteral("b7")}});
    home_test::flushHomeEvents();
    EXPECT_FALSE(h.api->lastRequest(QStringLiteral("bookMeetingShareCode")));
    EXPECT_EQ(page->newBookId, QStringLiteral("b7"));
    // A later reload finds it: its invitation shows and the id is cleared.
    h.api->enqueue(QStringLiteral("bookMeetingList"), listReply({booked("other"), booked("b7")}));
    h.api->enqueue(QStringLiteral("bookMeetingShareCode"),
                   nlohmann::json{{"status", true}, {"data", {{"share_code", "Q1"}}}});
    // This notice carries no id. The page goes by the one it kept from the first notice.
    postHome(k_Sync_Book_Changed_Notify_Name);
    home_test::flushHomeEvents();
    // Two requests follow each other, the list and then the share code for the booking found in
    // it, so the events are flushed twice.
    home_test::flushHomeEvents();
    EXPECT_TRUE(h.api->lastRequest(QStringLiteral("bookMeetingShareCode")));
    EXPECT_EQ(page->newBookId, QString());
    ASSERT_TRUE(page->coordinate()->bookDetailWinVC);
    EXPECT_TRUE(page->inviteLink.endsWith(QStringLiteral("/Q1")));
    page->coordinate()->bookDetailWinVC->close();

    // Closing the join-company window drops its page and the settings shell.
    page->coordinate()->toSetupPage(0);
    ASSERT_TRUE(page->coordinate()->setupWinVC);
    // Closes the settings window first, so what goes away later is the shell of a window no longer
    // in view.
    page->coordinate()->setupWinVC->close();
    page->showJoinCompany();
    ASSERT_TRUE(page->joinWinVC);
    EXPECT_TRUE(page->joinWinVC->content());
    page->joinWinVC->close();
    home_test::flushHomeEvents();
    // The window object itself remains and can still be asked. Just its content is gone.
    EXPECT_FALSE(page->joinWinVC->content());
    EXPECT_FALSE(page->coordinate()->setupWinVC);
}

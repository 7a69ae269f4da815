// The meeting page in the settings window on the fake REST provider: the
// room's name and number, the join password's states as the switch reports
// them (also the states the page sets itself), and every kind of answer to
// a change.

#include "SettingsHarness.h"

#include "settings/SettingsLooks.h"
#include "settings/SetupMeetingController.h"

#include "kit/FlatButton.h"
#include "kit/QPSwitch.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/AnimationWait.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace settings_test;
using nlohmann::json;

namespace {

// Checks the meeting settings page against a REST provider whose answers the tests mostly give by
// hand. MeetingHarness opens the settings window on that page, answers the room query and works
// the password switch and buttons, while state() sums up the visible controls in one string. A
// change runs from the switch or Commit to a modifyMyInfo request, and its answer then reaches the
// cached room, the page and a counted notification. The switch reports only after its animation,
// so checks of the page come after a flush and settle(). The last test uses the REST client with
// the Standin service instead.
const QString kQuery = QStringLiteral("queryUserConfig");
const QString kModify = QStringLiteral("modifyMyInfo");

// Builds an answer to the room query. Without a password the joinPsw key is left out altogether
// and not sent as empty text.
json roomReply(const std::optional<std::string>& joinPsw)
{
    // The fixed id and name differ from the user's own, so a test can tell whether the cached room
    // holds the user's data or the reply's.
    json room{{"roomId", "300100200"}, {"roomName", "x"}};
    if (joinPsw)
        room["joinPsw"] = *joinPsw;
    return json{{"status", true}, {"data", {{"room", room}}}};
}

struct MeetingHarness : SettingsHarness {
    // Empty until open() or the test itself fills it; page() and state() dereference it.
    std::unique_ptr<SetupWindowController> window;
    // Counts every k_JoinPsw_Changed_Notify_Name post, including one a test makes itself.
    int notifications = 0;
    // The callback behind it captures this and the notification center is shared, so it must be
    // disposed before the harness goes.
    rx::Disposable observer;

    MeetingHarness()
    {
        observer = rt::NotificationCenter::defaultCenter().observe(
            k_JoinPsw_Changed_Notify_Name, nullptr, [this](const rt::Notification&) { ++notifications; });
    }
    ~MeetingHarness()
    {
        // The observer goes first, so nothing posted while the window is torn down reaches the
        // counter. The flush then runs what the window left queued while the base harness still
        // exists.
        observer.dispose();
        window.reset();
        flushEvents();
    }

    // The window on the meeting page, the room loaded with `joinPsw`.
    SetupMeetingController* open(const std::optional<std::string>& joinPsw)
    {
        window = setupWindow();
        window->resize(800, 400);
        window->select(SetupMenuType::meeting);
        window->show();
        flushEvents();
        // The query goes out because the meeting page was selected, so it can be answered only
        // after the select and the flush. The settle() below waits for the switch to reach the
        // loaded state.
        EXPECT_TRUE(api->answer(kQuery, roomReply(joinPsw)));
        flushEvents();
        settle();
        return page();
    }
    // Null when meetingVC is empty or of another type; the window itself must already be set.
    SetupMeetingController* page() const { return qobject_cast<SetupMeetingController*>(window->meetingVC.data()); }

    // Lets the switch's animation end and its report run.
    void settle()
    {
        // The order matters: the switch reports once its animation has ended, so a flush before
        // the wait would miss the report.
        EXPECT_TRUE(testsupport::waitForAnimations(window.get()));
        flushEvents();
    }
    // A mouse click takes the path of a user's change, unlike the page setting the switch itself.
    // Any request that follows has been sent by the time this returns.
    void flip()
    {
        QTest::mouseClick(page()->swtPwd, Qt::LeftButton);
        settle();
    }
    void tap(FlatButton* button)
    {
        // Moves the clock on first, so that a limit on quick repeats does not swallow a tap that
        // follows another.
        clock.advance(rt::Millis(600));
        button->click();
        flushEvents();
        settle();
    }
    // Counts all changes sent so far, answered or not, so tests compare running totals.
    int modifications() const { return int(api->requestNames().count(kModify)); }
    QString lastJoinPsw() const
    {
        // Needs a modifyMyInfo request to have been sent with joinPsw as text. A removal carries
        // an empty string there.
        return QString::fromStdString(api->lastRequest(kModify)->parameters()["room"]["joinPsw"].get<std::string>());
    }

    // Which password controls show: "switch txt tip modify commit cancel", 1 = on/visible.
    QString state() const
    {
        SetupMeetingController* p = page();
        QString s;
        // The digits follow this order, so 111011 reads as switch on, field and tip shown, Modify
        // hidden, Commit and Cancel shown. isVisible() also needs the window to be shown; before
        // that, all digits but the first are 0.
        for (bool b : {p->swtPwd->isOn(), p->txtPwd->isVisible(), p->lblPwdTip->isVisible(), p->btnModify->isVisible(),
                       p->btnCommit->isVisible(), p->btnCancel->isVisible()})
            s += b ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
};

// With no password only the switch shows, and it is off. With one set, the field, the tip and
// Modify join it. While entering, Commit and Cancel take the place of Modify.
const QString kNoPassword = QStringLiteral("000000");
const QString kPasswordSet = QStringLiteral("111100");
const QString kEntering = QStringLiteral("111011");

} // namespace

TEST(MeetingPage, RoomNameAndNumberFromTheUser)
{
    struct Case {
        std::optional<QString> nick, number;
        QString name, shown;
    };
    // Eight digits stay whole, nine split 3-3-3, ten 3-3-4 and fourteen 3-3-4-4. An empty or
    // absent nickname gives an empty room name, not the suffix alone.
    const Case cases[] = {
        {QStringLiteral("Ann"), QStringLiteral("12345678"), QStringLiteral("Ann") + settings_look::text("meeting_subfix"),
         QStringLiteral("12345678")},
        {QString(), QStringLiteral("123456789"), QString(), QStringLiteral("123 456 789")},
        {std::nullopt, QStringLiteral("1234567890"), QString(), QStringLiteral("123 456 7890")},
        {QStringLiteral("B"), QStringLiteral("12345678901234"), QStringLiteral("B") + settings_look::text("meeting_subfix"),
         QStringLiteral("123 456 7890 1234")},
    };
    for (const Case& c : cases) {
        MeetingHarness h;
        auto user = h.signIn(QString(), QString());
        // The user is changed before open(), so the page finds these values when it is built and
        // when the room arrives.
        user->nickName = c.nick;
        user->qpNum = c.number;
        SetupMeetingController* page = h.open(std::nullopt);
        EXPECT_EQ(page->lblName->text(), c.name);
        EXPECT_EQ(page->lblNumber->text(), c.shown);
        ASSERT_TRUE(h.cache->roomConfig);
        EXPECT_EQ(h.cache->roomConfig->roomName, c.name) << "written into the cached room";
        EXPECT_EQ(h.cache->roomConfig->roomId, c.number);
        EXPECT_EQ(h.state(), kNoPassword);
    }
}

TEST(MeetingPage, FirstPasswordTakesExactlyFourDigitsAndCancelSendsOneRemoval)
{
    MeetingHarness h;
    h.signIn(QString(), QString());
    SetupMeetingController* page = h.open(std::nullopt);
    EXPECT_EQ(h.modifications(), 0);

    h.flip();
    EXPECT_EQ(h.state(), kEntering);
    EXPECT_TRUE(page->txtPwd->isEnabled());
    EXPECT_TRUE(page->txtPwd->text().isEmpty());
    EXPECT_FALSE(page->btnCommit->isEnabled());
    // The letter is dropped without ending the input: 12a3 leaves 123, one digit short, so Commit
    // stays off.
    QTest::keyClicks(page->txtPwd, QStringLiteral("12a3"));
    EXPECT_EQ(page->txtPwd->text(), QStringLiteral("123"));
    EXPECT_FALSE(page->btnCommit->isEnabled());
    QTest::keyClicks(page->txtPwd, QStringLiteral("45"));
    EXPECT_EQ(page->txtPwd->text(), QStringLiteral("1234")) << "a fifth digit is refused";
    EXPECT_TRUE(page->btnCommit->isEnabled());
    QTest::keyClick(page->txtPwd, Qt::Key_Backspace);
    EXPECT_FALSE(page->btnCommit->isEnabled());

    h.tap(page->btnCancel);
    EXPECT_FALSE(page->swtPwd->isOn());
    // The switch's report of off sends the removal, once.
    ASSERT_EQ(h.modifications(), 1);
    // No password was ever stored, yet cancelling still sends a removal, and its acceptance below
    // still posts one notification.
    EXPECT_EQ(h.lastJoinPsw(), QString());
    EXPECT_TRUE(h.api->answer(kModify, json{{"status", true}}));
    flushEvents();
    h.settle();
    EXPECT_EQ(h.state(), kNoPassword);
    EXPECT_EQ(h.notifications, 1);
    EXPECT_EQ(h.modifications(), 1);
}

TEST(MeetingPage, AnswersToSwitchingThePasswordOff)
{
    struct Case {
        const char* name;
        std::optional<json> reply; // nullopt: transport failure
        QString state;
        // The whole record of alert calls, so an empty list means that no alert of any kind was
        // shown.
        QStringList alerts;
        int notifications;
    };
    // A refusal shows its message only when msg is text. With the number 7 there is no alert and
    // the switch is not put back: 011100 is the switch off with field, tip and Modify still
    // showing. An answer that is no object and a failed transport both put the switch back on, but
    // only the failed transport shows an alert.
    const Case cases[] = {
        {"success", json{{"status", true}, {"msg", "ok"}}, kNoPassword, {}, 1},
        {"refusal with a message", json{{"status", false}, {"msg", "Not allowed"}}, kPasswordSet,
         {QStringLiteral("tips |Not allowed")}, 0},
        // The controls stay as they were when the request went out.
        {"refusal without a message", json{{"status", false}, {"msg", 7}}, QStringLiteral("011100"), {}, 0},
        {"not an object", json::array({1}), kPasswordSet, {}, 0},
        {"transport failure", std::nullopt, kPasswordSet,
         {QStringLiteral("tips |") + settings_look::text("network_exception")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingHarness h;
        h.signIn(QString(), QString());
        SetupMeetingController* page = h.open(std::string("1234"));
        EXPECT_EQ(h.state(), kPasswordSet);
        EXPECT_EQ(page->txtPwd->text(), QStringLiteral("1234"));
        EXPECT_FALSE(page->txtPwd->isEnabled());

        h.flip();
        ASSERT_EQ(h.modifications(), 1);
        EXPECT_EQ(h.lastJoinPsw(), QString());
        if (c.reply)
            EXPECT_TRUE(h.api->answer(kModify, *c.reply));
        else
            EXPECT_TRUE(h.api->fail(kModify));
        flushEvents();
        // A switch that was put back on reports that too. Settling lets the report run, so the
        // count at the end shows that it sent nothing.
        h.settle();
        EXPECT_EQ(h.state(), c.state);
        EXPECT_EQ(h.alerts.calls(), c.alerts);
        EXPECT_EQ(h.notifications, c.notifications);
        // The notification count doubles as the mark of success: 1 means that the cached password
        // is now empty, 0 that it must still be 1234.
        EXPECT_EQ(h.cache->roomConfig->joinPsw, c.notifications ? QString() : QStringLiteral("1234"));
        EXPECT_EQ(h.modifications(), 1) << "a restored switch sends nothing more";
    }
}

TEST(MeetingPage, ChangingThePasswordAndLeavingMidEdit)
{
    MeetingHarness h;
    h.signIn(QString(), QString());
    SetupMeetingController* page = h.open(std::string("1234"));

    h.tap(page->btnModify);
    EXPECT_EQ(h.state(), kEntering) << "changing looks like entering";
    EXPECT_TRUE(page->txtPwd->isEnabled());
    // Text already in the field counts towards the four digits, so it is selected for the typed
    // digits to replace it.
    page->txtPwd->selectAll();
    QTest::keyClicks(page->txtPwd, QStringLiteral("98"));
    // Leaving the page drops the edit; coming back asks the service again.
    h.window->select(SetupMenuType::genral);
    h.window->select(SetupMenuType::meeting);
    flushEvents();
    // open() answered the first query, so the one waiting here comes from the return to the page.
    EXPECT_EQ(h.api->waitingCount(kQuery), 1);
    EXPECT_TRUE(h.api->answer(kQuery, roomReply(std::string("1234"))));
    flushEvents();
    h.settle();
    EXPECT_EQ(h.state(), kPasswordSet);
    EXPECT_EQ(page->txtPwd->text(), QStringLiteral("1234"));
    EXPECT_FALSE(page->txtPwd->isEnabled());

    h.tap(page->btnModify);
    page->txtPwd->selectAll();
    QTest::keyClicks(page->txtPwd, QStringLiteral("5678"));
    h.tap(page->btnCommit);
    // The request is still unanswered at this point, so this looks at the page while the change is
    // under way.
    EXPECT_FALSE(page->txtPwd->isEnabled()) << "disabled while sending";
    ASSERT_EQ(h.modifications(), 1);
    EXPECT_EQ(h.lastJoinPsw(), QStringLiteral("5678"));
    EXPECT_TRUE(h.api->answer(kModify, json{{"status", true}}));
    flushEvents();
    h.settle();
    EXPECT_EQ(h.state(), kPasswordSet);
    EXPECT_EQ(page->txtPwd->text(), QStringLiteral("5678"));
    EXPECT_EQ(h.cache->roomConfig->joinPsw, QStringLiteral("5678"));
    EXPECT_EQ(h.notifications, 1);
    // The total is still 1, so neither the dropped 98 nor the page's own update after the answer
    // sent anything.
    EXPECT_EQ(h.modifications(), 1);
}

TEST(MeetingPage, NewPasswordIsKeptWithoutACachedRoom)
{
    MeetingHarness h;
    h.signIn(QString(), QString());
    // The steps of open() are repeated by hand, because open() answers with a room and this case
    // needs an answer without one.
    h.window = h.setupWindow();
    h.window->select(SetupMenuType::meeting);
    h.window->show();
    flushEvents();
    // No room in the answer: the page shows the (empty) cache.
    EXPECT_TRUE(h.api->answer(kQuery, json{{"status", true}, {"data", json::object()}}));
    flushEvents();
    // The rest of the test depends on this: with a cached room it would be an ordinary change of
    // password.
    ASSERT_FALSE(h.cache->roomConfig);
    SetupMeetingController* page = h.page();
    EXPECT_EQ(h.state(), kNoPassword);

    h.flip();
    QTest::keyClicks(page->txtPwd, QStringLiteral("2468"));
    h.tap(page->btnCommit);
    EXPECT_TRUE(h.api->answer(kModify, json{{"status", true}}));
    flushEvents();
    h.settle();
    // The accepted password has to create the cached room. An ASSERT, because the next line reads
    // through the optional.
    ASSERT_TRUE(h.cache->roomConfig);
    EXPECT_EQ(h.cache->roomConfig->joinPsw, QStringLiteral("2468"));
    EXPECT_EQ(h.state(), kPasswordSet);
    EXPECT_EQ(h.modifications(), 1) << "the new password is not removed again";
}

TEST(MeetingPage, ServiceReportsAndUndecodableRoom)
{
    MeetingHarness h;
    h.signIn(QString(), QString());
    SetupMeetingController* page = h.open(std::nullopt);

    // The service reports a password set elsewhere.
    h.cache->roomConfig->joinPsw = QStringLiteral("1357");
    rt::NotificationCenter::defaultCenter().post(k_JoinPsw_Changed_Notify_Name);
    h.settle();
    EXPECT_EQ(h.state(), kPasswordSet);
    EXPECT_EQ(page->txtPwd->text(), QStringLiteral("1357"));
    // Here the page turns the switch on itself, and the report that follows must not be taken for
    // a user's change and sent.
    EXPECT_EQ(h.modifications(), 0);

    // A room that does not decode leaves cache and page as they were.
    h.window->select(SetupMenuType::genral);
    h.window->select(SetupMenuType::meeting);
    flushEvents();
    // joinPsw is a number where text is expected, so the room as a whole fails to decode and 1357
    // has to survive.
    EXPECT_TRUE(h.api->answer(kQuery, json{{"data", {{"room", {{"joinPsw", 42}}}}}}));
    flushEvents();
    h.settle();
    EXPECT_EQ(h.cache->roomConfig->joinPsw, QStringLiteral("1357"));
    EXPECT_EQ(h.state(), kPasswordSet);

    // The nickname and the language follow their notifications.
    h.cache->curUser->nickName = QStringLiteral("Zed");
    rt::NotificationCenter::defaultCenter().post(k_Nickname_Change_Notify_Name);
    EXPECT_EQ(page->lblName->text(), QStringLiteral("Zed") + settings_look::text("meeting_subfix"));
    // The expected texts below are looked up after this call, so they are in the new language.
    // Both labels must have changed by the time it returns, as nothing is flushed.
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(page->btnModify->title(), l10n::text(QStringLiteral("modify")));
    // A shorter title must not shrink the button below 60.
    EXPECT_GE(page->btnModify->width(), 60);
    EXPECT_EQ(page->lblName->text(), QStringLiteral("Zed") + l10n::text(QStringLiteral("meeting_subfix")));
}

TEST(MeetingPage, PasswordRoundTripThroughTheRestClientAndTheStandin)
{
    MeetingHarness h;
    SettingsHarness::Standin standin;
    h.signIn(QString(), QString());
    // The window is built by hand so that its coordinate gets the REST client on the Standin; the
    // harness's own api, with its prepared answers, is not involved.
    h.window = std::make_unique<SetupWindowController>(std::make_shared<SetupWindowCoordinate>(h.restOn(standin), h.services));
    h.window->select(SetupMenuType::meeting);
    h.window->show();
    // Replies arrive in their own time here, so the test polls for their effect. The wait ends as
    // soon as the condition holds and fails after 5000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&h] { return h.cache->roomConfig.has_value(); }, 5000));
    h.settle();
    EXPECT_EQ(h.state(), kNoPassword);

    h.flip();
    QTest::keyClicks(h.page()->txtPwd, QStringLiteral("8642"));
    h.tap(h.page()->btnCommit);
    // The notification serves as the sign that the change was accepted; the page is checked only
    // after it.
    EXPECT_TRUE(QTest::qWaitFor([&h] { return h.notifications == 1; }, 5000));
    h.settle();
    EXPECT_EQ(h.state(), kPasswordSet);

    // The service keeps it: a fresh cache learns it on the next visit.
    h.cache->roomConfig.reset();
    // Going by way of another page makes the return a new visit, and it is the visit that sends
    // the query.
    h.window->select(SetupMenuType::genral);
    h.window->select(SetupMenuType::meeting);
    EXPECT_TRUE(QTest::qWaitFor([&h] { return h.cache->roomConfig.has_value(); }, 5000));
    EXPECT_EQ(h.cache->roomConfig->joinPsw, QStringLiteral("8642"));
    h.settle();
    EXPECT_EQ(h.page()->txtPwd->text(), QStringLiteral("8642"));
}

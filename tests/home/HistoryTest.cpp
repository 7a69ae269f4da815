// The meeting-history window: merging the service's list into the local
// table, grouping by local day, search, manage mode and delete, the sync
// switch, the rows and the detail page.

#include "HomeHarness.h"

#include "home/HistoryCellView.h"
#include "home/HistoryDetailController.h"
#include "home/HistoryListController.h"
#include "home/HistoryWindowController.h"

#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/QPSwitch.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <nlohmann/json.hpp>

using home_test::HomeHarness;
using nlohmann::json;

namespace {

// Resolves the key through the localizer at call time, so an expected text follows the language
// then in force; a test that sets the language has to do so before it calls this.
QString historyTr(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// Builds a row as this account would have stored it. The room ID is "900" plus the session ID, so
// session "a" has room "900a", which the search test relies on. The service is read from Settings
// at the moment of the call.
HistoryMeetingItem pastMeeting(const QString& id, qint64 joinTime, const QString& subject = QStringLiteral("Sync"))
{
    HistoryMeetingItem m;
    m.sessionId = id;
    m.roomId = QStringLiteral("900") + id;
    m.joinTime = joinTime;
    m.qpNumber = QStringLiteral("8001");
    m.subject = subject;
    m.initiator = QStringLiteral("Ann");
    m.service = Settings::currentService();
    return m;
}

// Flattens rows into short strings so that order, grouping and check marks are compared in one go.
// A date row gives "day 18", a meeting row its session ID, and a checked row gets a trailing "*":
// "day 18*", "a2*". Only a date row may be read through `date`, and only a meeting row through
// `meeting`.
QStringList rowIds(const std::vector<HistoryRow>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << (r.isDate() ? QStringLiteral("day ") + r.date->day : r.meeting->sessionId) +
                   (r.isChecked() ? QStringLiteral("*") : QString());
    return out;
}

// Milliseconds since the epoch for a day in December 2026. The QDateTime has no zone of its own,
// so it is read as local time: msAt(18, 9) is 09:00 UTC on the 18th only while the fixture's UTC
// zone is in force.
qint64 msAt(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

} // namespace

// Members are built in declaration order, so the UTC zone holds before the harness exists and is
// released after it. The list controller works on the harness's services and therefore has to go
// before `h`.
struct HistoryFixture : ::testing::Test {
    testsupport::ScopedTimeZone zone{"UTC"};
    HomeHarness h;
    QStringList toasts;
    std::unique_ptr<HistoryListController> list;

    void SetUp() override
    {
        h.clock.setWallTime(QDateTime(QDate(2026, 12, 20), QTime(12, 0)));
        Settings::setServerUrl(QStringLiteral("meet.example.com"));
        Settings::setServerPort(QStringLiteral("443"));
        Settings::setOwnNumber(QStringLiteral("8001"));
        // With sync off, loadHistory works from the local table alone; a test that wants a request
        // turns this on itself.
        Settings::setSyncHistoryRecord(false);
        // The table has to exist before load() inserts into it.
        h.db->createHistoryMeetingTableIfNeeded();
        list = std::make_unique<HistoryListController>(h.services);
        // Catches the toast's key rather than its translated text, so tests compare with
        // "request_failure" in any language.
        list->toast = [this](QWidget*, const QString& key) { toasts << key; };
        list->resize(375, 600);
    }

    void TearDown() override
    {
        // Destroys the controller while the harness and its services are still alive, and before
        // the settings are cleared.
        list.reset();
        // Settings outlive the fixture, so the server address and port are unset again for
        // whatever test runs next.
        Settings::setServerUrl(std::nullopt);
        Settings::setServerPort(std::nullopt);
    }

    // Adds to what the table already holds, then reloads the list. The flush lets the queued work
    // finish; dataSource should be read only after it.
    void load(std::vector<HistoryMeetingItem> items)
    {
        h.db->insertOrReplace(items);
        list->loadHistory();
        home_test::flushHomeEvents();
    }

    // Checks the row of the meeting or day shown at `row`.
    void check(int row) { list->updateCheck(std::nullopt, list->dataSource[std::size_t(row)]); }
};

// Merging keeps the local items first and appends service items whose session ID is new. A
// malformed item is dropped on its own, while a malformed reply yields no result at all, which
// callers must tell apart from a merge that added nothing.
TEST(HistoryMerge, ServiceRowsJoinTheLocalOnes)
{
    // A fresh vector for each call, so no merge sees the result of an earlier one. The item's
    // service is left empty, which later shows whether the local copy survived.
    const auto local = [] {
        HistoryMeetingItem m;
        m.sessionId = QStringLiteral("s1");
        m.subject = QStringLiteral("local");
        m.joinTime = 5;
        return std::vector<HistoryMeetingItem>{m};
    };
    const json element = {{"sessionId", "s2"}, {"roomId", "900"}, {"joinTime", 7}, {"qpNumber", "8001"},
                          {"initiator", "Bob"}, {"subject", "remote"}};
    // The subject is optional: s3 is still merged, with an empty subject.
    json noSubject = element;
    noSubject["sessionId"] = "s3";
    noSubject.erase("subject");
    // The initiator is required: s4 is missing from the merged list.
    json noInitiator = element;
    noInitiator["sessionId"] = "s4";
    noInitiator.erase("initiator");
    // A join time sent as text is not converted: s5 is dropped although "7" would parse as a
    // number.
    json textTime = element;
    textTime["sessionId"] = "s5";
    textTime["joinTime"] = "7";
    // Same session ID as the local item but another subject, so the result shows which of the two
    // wins.
    json duplicate = element;
    duplicate["sessionId"] = "s1";
    duplicate["subject"] = "remote copy";

    // An empty array is a valid answer: the merge succeeds and returns the one local item.
    auto merged = HistoryListController::mergeReply(local(), json{{"data", json::array()}}, "svc");
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->size(), 1u);

    merged = HistoryListController::mergeReply(
        local(), json{{"data", {element, noSubject, noInitiator, textTime, duplicate}}}, "svc");
    ASSERT_TRUE(merged);
    QStringList ids;
    for (const auto& m : *merged)
        ids << m.sessionId + ":" + m.subject + ":" + m.service;
    // s1 keeps its local subject and its empty service, so the service's copy did not overwrite
    // it. The added items carry "svc", the name passed in by the caller, since the reply itself
    // has no such field.
    EXPECT_EQ(ids, (QStringList{"s1:local:", "s2:remote:svc", "s3::svc"}));

    // Four shapes that fail as a whole: an array at the top, "data" as an object, "data" holding a
    // number instead of objects, and no "data". Compare the array with 1 in it to s4 and s5 above,
    // where an object with a bad field costs only that object.
    for (const json& wrong : {json::array(), json{{"data", {{"a", 1}}}}, json{{"data", json::array({1})}},
                              json{{"code", 200}}})
        EXPECT_FALSE(HistoryListController::mergeReply(local(), wrong, "svc"));
}

// 1700000000000 ms is 14 November 2023, 22:13:20 UTC. London is on UTC then, so the day is 14;
// Shanghai is eight hours ahead, at 06:13 on the 15th. Grouping by UTC day would give 14 for both.
TEST(HistoryGroups, DayOfJoinTimeFollowsTheLocalZone)
{
    const struct {
        const char* zone;
        QString day;
    } cases[] = {{"Europe/London", QStringLiteral("14")}, {"Asia/Shanghai", QStringLiteral("15")}};
    for (const auto& c : cases) {
        // The zone must be set before groupRows works out the day, and it is released at the end
        // of each pass.
        testsupport::ScopedTimeZone zone(c.zone);
        HistoryMeetingItem m;
        m.sessionId = QStringLiteral("s");
        m.joinTime = 1700000000000;
        const auto rows = HistoryListController::groupRows({m});
        // One date row followed by its one meeting. ASSERT stops here on a wrong size, before
        // rows[0] is read.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].date->day, c.day) << c.zone;
        EXPECT_EQ(rows[0].date->date.date().month(), 11);
    }
}

TEST_F(HistoryFixture, LocalOrSyncedLoadsGroupNewestFirst)
{
    // Given out of order on purpose. b at 23:59 and c at 00:01 are two minutes apart yet belong to
    // different days, and d at 15:00 has to come above a at 09:00 within day 18.
    load({pastMeeting("a", msAt(18, 9)), pastMeeting("b", msAt(19, 23, 59)), pastMeeting("c", msAt(20, 0, 1)),
          pastMeeting("d", msAt(18, 15))});
    EXPECT_TRUE(h.api->requests().empty());
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 20", "c", "day 19", "b", "day 18", "d", "a"}));
    EXPECT_FALSE(list->tableView->isHidden());
    EXPECT_FALSE(list->btnManage->isHidden());

    // With sync on the service's list is merged, shown and written back.
    Settings::setSyncHistoryRecord(true);
    // The reply is queued before loadHistory asks for it. The extra pair of braces makes "data" an
    // array with one object; with one pair fewer it would be a plain object, which the merge
    // refuses.
    h.api->enqueue(QStringLiteral("queryHistoryMeetings"),
                   json{{"data",
                         {{{"sessionId", "e"}, {"roomId", "901"}, {"joinTime", msAt(20, 8)}, {"qpNumber", "8001"},
                           {"initiator", "Bob"}}}}});
    list->loadHistory();
    home_test::flushHomeEvents();
    const auto request = h.api->lastRequest(QStringLiteral("queryHistoryMeetings"));
    ASSERT_TRUE(request);
    // The request carries the present time in whole seconds, unlike the items' join times, which
    // are in milliseconds.
    EXPECT_EQ(std::get<ZuvanAPI::queryHistoryMeetings>(request->value).joinTime,
              std::int32_t(h.clock.wallNow().toSecsSinceEpoch()));
    // e, at 08:00, lands above c, at 00:01, under the existing heading for day 20, so the merged
    // list is sorted again rather than appended to.
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 20", "e", "c", "day 19", "b", "day 18", "d", "a"}));
    // Four local meetings plus e: the merged item was saved and is there for a later load with
    // sync off.
    EXPECT_EQ(h.db->queryAllHistoryMeetings().size(), 5u);
    EXPECT_FALSE(h.alerts.progressShowing());

    // A reply of the wrong shape: the list stays and the user is told.
    h.api->enqueue(QStringLiteral("queryHistoryMeetings"), json{{"data", "x"}});
    list->loadHistory();
    home_test::flushHomeEvents();
    // oriDatas holds the meetings without date rows, so the count stays at five after the bad
    // reply.
    EXPECT_EQ(list->oriDatas.size(), 5u);
    EXPECT_EQ(h.alerts.tips().back().info, historyTr("server_error1"));

    // After 2038 the 32-bit request time holds at its largest value.
    h.clock.setWallTime(QDateTime(QDate(2040, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // 1 January 2040 is 2208988800 seconds, above the 32-bit limit of 2147483647; a plain
    // narrowing would turn it negative.
    EXPECT_EQ(HistoryListController::requestJoinTime(), std::numeric_limits<std::int32_t>::max());
}

// Besides the subject, the search looks at the room ID. The optional argument has two different
// empty states: no value leaves the current search in place, while an empty string ends it.
TEST_F(HistoryFixture, SearchIsCaseSensitiveAndEmptyShowsAll)
{
    load({pastMeeting("a", msAt(18, 9), QStringLiteral("ABC review")), pastMeeting("b", msAt(19, 9), QStringLiteral("abc"))});
    list->filterHistory(QStringLiteral("abc"));
    home_test::flushHomeEvents();
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 19", "b"}));
    // Matches no subject; it finds a through its room ID "900a".
    list->filterHistory(QStringLiteral("900a"));
    home_test::flushHomeEvents();
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 18", "a"}));
    // No value is not a cleared search: the result of "900a" is still shown.
    list->filterHistory(std::nullopt);
    home_test::flushHomeEvents();
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 18", "a"}));
    list->filterHistory(QString());
    home_test::flushHomeEvents();
    // Two meetings and their two date rows.
    EXPECT_EQ(list->dataSource.size(), 4u);
}

// Check marks run both ways: a date row is checked exactly when all its meetings are, and checking
// a date row sets its meetings. The row indexes passed to check() refer to the order asserted just
// below, which stays the same until the first successful delete.
TEST_F(HistoryFixture, ManageModeChecksByMeetingDayAndAllThenDeletes)
{
    load({pastMeeting("a1", msAt(18, 9)), pastMeeting("a2", msAt(18, 10)), pastMeeting("b1", msAt(19, 9))});
    ASSERT_EQ(rowIds(list->dataSource), (QStringList{"day 19", "b1", "day 18", "a2", "a1"}));
    // A non-Boolean object is ignored.
    list->manageNotified(QVariant(1));
    EXPECT_FALSE(list->isShowManaged);
    // The mode is entered through the notification centre, and events are run before the effect is
    // read.
    rt::NotificationCenter::defaultCenter().post(k_Sync_Meetings_Manage_Notify_Name, QVariant(true));
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->isShowManaged);
    EXPECT_FALSE(list->btnCancel->isHidden());
    EXPECT_TRUE(list->btnManage->isHidden());
    EXPECT_FALSE(list->btnDelete->isEnabled());

    check(3); // a2: its day is half checked
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 19", "b1", "day 18", "a2*", "a1"}));
    // One checked meeting is enough to enable delete; no whole day is needed.
    EXPECT_TRUE(list->btnDelete->isEnabled());
    check(4); // a1: the day is whole
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 19", "b1", "day 18*", "a2*", "a1*"}));
    EXPECT_FALSE(list->isCheckedAll);
    check(0); // the other day: everything
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 19*", "b1*", "day 18*", "a2*", "a1*"}));
    EXPECT_TRUE(list->isCheckedAll);
    EXPECT_TRUE(list->cbkCheck->isChecked());
    check(3); // unchecking one meeting clears its day and check-all
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 19*", "b1*", "day 18", "a2", "a1*"}));
    EXPECT_FALSE(list->isCheckedAll);
    // b1 and a1 are still checked, so there is something to delete.
    EXPECT_TRUE(list->btnDelete->isEnabled());
    // A half-checked day counts as unchecked, so checking it adds a2 instead of clearing a1. Only
    // the next check, on the now whole day, clears both.
    check(2); // the half-checked day
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 19*", "b1*", "day 18*", "a2*", "a1*"}));
    check(2);
    check(0);
    EXPECT_FALSE(list->btnDelete->isEnabled());
    list->checkAllClicked();
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 19*", "b1*", "day 18*", "a2*", "a1*"}));

    // A refused delete: the toast, nothing removed.
    list->deleteClicked();
    // The request stays open until it is answered here. Code 201 counts as a refusal, whereas the
    // later deletes succeed with 200.
    h.api->answer(QStringLiteral("deleteHistoryMeeting"), json{{"code", 201}});
    home_test::flushHomeEvents();
    EXPECT_EQ(toasts, QStringList{"request_failure"});
    EXPECT_EQ(list->oriDatas.size(), 3u);
    const auto request = h.api->lastRequest(QStringLiteral("deleteHistoryMeeting"));
    ASSERT_TRUE(request);
    // Only meetings are sent, in the order shown; the checked date rows contribute no ID.
    EXPECT_EQ(std::get<ZuvanAPI::deleteHistoryMeeting>(request->value).sessionIds,
              (QStringList{"b1", "a2", "a1"}));

    // Cancel clears every mark and leaves the mode.
    list->cancelClicked();
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->isShowManaged);
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 19", "b1", "day 18", "a2", "a1"}));
    EXPECT_TRUE(list->btnCancel->isHidden());
    EXPECT_FALSE(list->btnManage->isHidden());

    // A single row's delete in normal mode; then everything: the mode ends.
    list->deleteChecked({QStringLiteral("b1")});
    h.api->answer(QStringLiteral("deleteHistoryMeeting"), json{{"code", 200}});
    home_test::flushHomeEvents();
    // The heading of day 19 goes together with its last meeting.
    EXPECT_EQ(rowIds(list->dataSource), (QStringList{"day 18", "a2", "a1"}));
    // The delete reaches the local table too; otherwise b1 would come back with the next load.
    EXPECT_EQ(h.db->queryAllHistoryMeetings().size(), 2u);
    rt::NotificationCenter::defaultCenter().post(k_Sync_Meetings_Manage_Notify_Name, QVariant(true));
    QCoreApplication::processEvents();
    list->checkAllClicked();
    list->deleteClicked();
    h.api->answer(QStringLiteral("deleteHistoryMeeting"), json{{"code", 200}});
    home_test::flushHomeEvents();
    // With the last meeting gone the list leaves manage mode by itself, and both the table and the
    // manage button are hidden, as there is nothing left to manage.
    EXPECT_TRUE(list->dataSource.empty());
    EXPECT_FALSE(list->isShowManaged);
    EXPECT_FALSE(list->btnDelete->isEnabled());
    EXPECT_TRUE(list->btnManage->isHidden());
    EXPECT_TRUE(list->tableView->isHidden());
}

// toggleSync asks the service first and stores the new value only when the reply's status is true.
// Each row gives the stored value, the requested one and the reply, followed by the expected
// effects. The notification is posted only when sync is accepted as on, and a refusal raises an
// alert only if it brings a message.
TEST_F(HistoryFixture, SyncSwitchTable)
{
    HistoryWindowController window(h.services);
    window.toast = [this](QWidget*, const QString& key) { toasts << key; };
    int syncOnPosts = 0;
    QObject context;
    rt::NotificationCenter::defaultCenter().observe(k_Sync_Meetings_On_Notify_Name, &context,
                                                    [&syncOnPosts](const auto&) { ++syncOnPosts; });
    const struct {
        const char* name;
        bool stored;
        bool on;
        std::optional<json> reply; // nullopt: transport failure
        bool expectRequest;
        bool storedAfter;
        int posts;
        QStringList toasts;
        std::optional<QString> alert;
    } cases[] = {
        {"same value", false, false, json{{"status", true}}, false, false, 0, {}, std::nullopt},
        {"on accepted", false, true, json{{"status", true}}, true, true, 1, {"setup_success"}, std::nullopt},
        {"off accepted", true, false, json{{"status", true}}, true, false, 0, {"setup_success"}, std::nullopt},
        {"refused with msg", false, true, json{{"status", false}, {"msg", "Not allowed"}}, true, false, 0, {},
         QStringLiteral("Not allowed")},
        {"refused silently", false, true, json{{"status", false}}, true, false, 0, {}, std::nullopt},
        {"transport failure", false, true, std::nullopt, true, false, 0, {}, historyTr("request_failure")},
    };
    for (const auto& c : cases) {
        // Sets the starting value directly, which sends no request, so the counts taken below
        // cover toggleSync alone.
        Settings::setSyncHistoryRecord(c.stored);
        syncOnPosts = 0;
        toasts.clear();
        // Alerts and requests pile up over the cases, so each case is measured against the counts
        // before it.
        const auto alertsBefore = h.alerts.tips().size();
        const auto requestsBefore = h.api->requests().size();
        window.toggleSync(c.on);
        if (c.expectRequest) {
            ASSERT_EQ(h.api->requests().size(), requestsBefore + 1) << c.name;
            const ZuvanAPI last = h.api->requests().back();
            // The change is nested twice: the request holds a ModifyMyInfo, which in turn holds
            // the sync value. std::get throws if either is of another kind.
            const ModifyMyInfo change = std::get<ZuvanAPI::modifyMyInfo>(last.value).type;
            EXPECT_EQ(std::get<ModifyMyInfo::syncHistoryConference>(change.value).value, c.on);
            if (c.reply)
                h.api->answer(QStringLiteral("modifyMyInfo"), *c.reply);
            else
                h.api->fail(QStringLiteral("modifyMyInfo"));
            home_test::flushHomeEvents();
        } else {
            EXPECT_EQ(h.api->requests().size(), requestsBefore) << c.name;
        }
        EXPECT_EQ(Settings::syncHistoryRecord(), c.storedAfter) << c.name;
        EXPECT_EQ(syncOnPosts, c.posts) << c.name;
        EXPECT_EQ(toasts, c.toasts) << c.name;
        EXPECT_EQ(h.alerts.tips().size(), alertsBefore + (c.alert ? 1 : 0)) << c.name;
        // back() is read only if this case added an alert; otherwise it would show an earlier
        // case's alert or read an empty list.
        if (c.alert && h.alerts.tips().size() > alertsBefore)
            EXPECT_EQ(h.alerts.tips().back().title, *c.alert) << c.name;
    }
}

// The window and its page have to agree on the mode: entering it hides the window's own button,
// and cancelling on the page brings it back.
TEST_F(HistoryFixture, WindowEditEntersManageOnlyWithRowsAndClosesOnJoin)
{
    HistoryWindowController window(h.services);
    auto* page = new HistoryListController(h.services);
    window.setContent(page);
    window.show();
    home_test::flushHomeEvents();
    // The page has no rows yet, so the call has no effect and the button stays.
    window.enterManageMode();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.oprButton->isHidden());
    // Goes straight to the table because load() would refresh the fixture's own list and not this
    // page.
    h.db->insertOrReplace({pastMeeting("a", msAt(18, 9))});
    page->loadHistory();
    home_test::flushHomeEvents();
    window.enterManageMode();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isShowManaged);
    EXPECT_TRUE(window.oprButton->isHidden());
    EXPECT_FALSE(window.oprButton->isEnabled());
    page->cancelClicked();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.oprButton->isHidden());
    // The switch shows the stored value at each opening.
    Settings::setSyncHistoryRecord(true);
    window.showOprMenu();
    EXPECT_TRUE(window.swtSync->isOn());
    // Setting the switch from the stored value is not taken as a flip by the user, so nothing is
    // sent.
    EXPECT_TRUE(h.api->requests().empty());
    window.oprMenu->dismiss(false, false);
    rt::NotificationCenter::defaultCenter().post(kJoinRoomSuccessNotify);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}

TEST(HistoryRows, SubjectRuleAndRowTexts)
{
    // Has to come before the first historyTr call, since the expected texts are looked up in this
    // language.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    const QString meeting = historyTr("the_meeting");
    // Four known endings, in simplified and traditional Chinese and in English, are replaced by
    // the current language's wording while the name in front is kept. A subject without such an
    // ending is shown unchanged.
    const struct {
        QString subject;
        QString shown;
    } cases[] = {
        {QStringLiteral("Ann的云会议"), QStringLiteral("Ann") + meeting},
        {QStringLiteral("Ann's meeting"), QStringLiteral("Ann") + meeting},
        {QStringLiteral("Ann的个人会议室"), QStringLiteral("Ann") + meeting},
        {QStringLiteral("Ann的快速會議"), QStringLiteral("Ann") + meeting},
        {QStringLiteral("Quarterly"), QStringLiteral("Quarterly")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryCellView::subjectText(c.subject), c.shown) << c.subject.toStdString();
    // "the_meeting" reads "'s meeting": the three steps leave one of it.
    if (meeting == QStringLiteral("'s meeting"))
        EXPECT_EQ(HistoryCellView::subjectText(QStringLiteral("Ann的云会议")), QStringLiteral("Ann's meeting"));

    // Makes the row's time fixed: 1700000000000 ms is 22:13 UTC, hence 06:13 in Shanghai.
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    HistoryCellView cell;
    HistoryMeetingItem m;
    m.sessionId = QStringLiteral("s");
    m.roomId = QStringLiteral("900100");
    m.joinTime = 1700000000000;
    m.initiator = QStringLiteral("Bob");
    int details = 0;
    // Only the detail callback is given; the other two are left empty, and this test does not
    // trigger them.
    cell.configure(m, [&details](const HistoryMeetingItem&) { ++details; }, {}, {});
    EXPECT_EQ(cell.lblTime->text(), historyTr("time_title") + QStringLiteral(": 06:13"));
    EXPECT_EQ(cell.lblHost->text(), historyTr("host_title1") + QStringLiteral(": Bob"));
    cell.isSelected = true;
    cell.refreshButtons();
    cell.repaint();
    cell.repaint();
    cell.btnDetail->click();
    EXPECT_EQ(details, 1);
}

// The same page is filled twice, first without recordings or participants and then with both, so
// the second setData also has to undo what the first one hid or disabled.
TEST(HistoryDetail, CardHeightMembersStatusAndDates)
{
    testsupport::ScopedTimeZone zone("UTC");
    HistoryMeetingDetailItem d;
    // The item stores milliseconds as a double. Values near 1.8e12 are far below 2^53, so the
    // conversion loses nothing.
    d.joinTime = double(QDateTime(QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    d.leaveTime = double(QDateTime(QDate(2026, 12, 15), QTime(10, 30), QTimeZone::utc()).toMSecsSinceEpoch());
    d.duration = QStringLiteral("01:30:00");
    d.hostNickName = QStringLiteral("Ann");
    d.timeZone = QStringLiteral("GMT+0");
    d.state = QStringLiteral("CLOSE");
    HistoryDetailController detail;
    detail.setData(d, QStringLiteral("Ann的云会议"), QStringLiteral("900100"));
    EXPECT_EQ(detail.bgHeight(), 260);
    EXPECT_TRUE(detail.btnDownload->isHidden());
    EXPECT_FALSE(detail.btnDownload->isEnabled());
    // The offset is negative while the member count is hidden and becomes 12 once there are
    // participants to show.
    EXPECT_EQ(detail.countBottom(), -22);
    EXPECT_TRUE(detail.lblMemberCount->isHidden());
    EXPECT_EQ(detail.lblStatus->text(), historyTr("meeting_end"));
    EXPECT_EQ(detail.lblJoinTime->text(), QStringLiteral("12/15 09:00"));
    // Start and end fall on one day, so the date is written once and only the end time follows the
    // dash.
    EXPECT_EQ(detail.lblDate->text(), QStringLiteral("%1 15 09:00-10:30(GMT+0)").arg(historyTr("month_dec")));

    d.cloudRecordCount = 2;
    d.participantCount = 5;
    d.state = QStringLiteral("open");
    // The meeting now ends on the next day, which makes the range name both dates: 15 December
    // 09:00 to 16 December 01:00.
    d.leaveTime = double(QDateTime(QDate(2026, 12, 16), QTime(1, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    detail.setData(d, QStringLiteral("Review"), QStringLiteral("900100"));
    EXPECT_EQ(detail.bgHeight(), 300);
    EXPECT_FALSE(detail.btnDownload->isHidden());
    EXPECT_TRUE(detail.btnDownload->isEnabled());
    EXPECT_EQ(detail.countBottom(), 12);
    EXPECT_EQ(detail.lblMemberCount->text(), QStringLiteral("5") + historyTr("unit_ren"));
    EXPECT_EQ(detail.lblStatus->text(), historyTr("meeting_inProgress"));

    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(HistoryDetailController::dateRangeText(d), QStringLiteral("12月15日 09:00-12月16日 01:00(GMT+0)"));
    d.leaveTime = double(QDateTime(QDate(2026, 12, 15), QTime(10, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    EXPECT_EQ(HistoryDetailController::dateRangeText(d), QStringLiteral("12月15日 09:00-10:00(GMT+0)"));
    // The localizer is shared by all tests in the process, so the language is put back to English.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST_F(HistoryFixture, DetailOpensOverTheListAndHidesTheWindowButton)
{
    HistoryWindowController window(h.services);
    auto* page = new HistoryListController(h.services);
    window.setContent(page);
    window.resize(375, 667);
    window.show();
    home_test::flushHomeEvents();
    // Without a session ID there is nothing to ask for, and no request is sent.
    HistoryMeetingItem noSession = pastMeeting(QString(), msAt(18, 9));
    page->toRecordDetail(noSession);
    EXPECT_TRUE(h.api->requests().empty());

    page->toRecordDetail(pastMeeting("s1", msAt(18, 9)));
    // The object has none of the expected fields, so no detail page opens. The same meeting can be
    // asked for again right after.
    h.api->answer(QStringLiteral("queryHistoryMeetingDetail"), json{{"data", {{"x", 1}}}});
    home_test::flushHomeEvents();
    EXPECT_FALSE(page->detailVC);
    page->toRecordDetail(pastMeeting("s1", msAt(18, 9)));
    // Participant and recording counts are left out, and the page still opens without them.
    h.api->answer(QStringLiteral("queryHistoryMeetingDetail"),
                  json{{"data",
                        {{"leaveTime", msAt(18, 10)}, {"duration", "01:00:00"}, {"hostNickName", "Ann"},
                         {"joinTime", msAt(18, 9)}, {"bookStartTime", 0}, {"timeZone", "UTC"}, {"state", "close"}}}});
    home_test::flushHomeEvents();
    ASSERT_TRUE(page->detailVC);
    // The reply has no room number; "900s1" comes from the meeting that was passed in.
    EXPECT_EQ(page->detailVC->lblNumber->text(), QStringLiteral("900s1"));
    EXPECT_TRUE(window.oprButton->isHidden());
    // A picture is written only when the variable names a directory, so a normal run skips the
    // wait.
    if (const QByteArray dir = qgetenv("ZT_HOME_SHOT_DIR"); !dir.isEmpty()) {
        h.clock.advance(std::chrono::seconds(1));
        QTest::qWait(500);
        window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/history-detail.png"));
    }
}

TEST_F(HistoryFixture, ScreenHistoryListNormalManageAndEmpty)
{
    HistoryWindowController window(h.services);
    auto* page = new HistoryListController(h.services);
    window.setContent(page);
    window.resize(375, 667);
    const QByteArray dir = qgetenv("ZT_HOME_SHOT_DIR");
    // Does nothing without a directory, so the checks between the pictures run in either case.
    const auto save = [&](const char* name) {
        if (!dir.isEmpty()) {
            // Colour fades run on the test's clock.
            h.clock.advance(std::chrono::seconds(1));
            QTest::qWait(300);
            window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(name));
        }
    };
    window.show();
    home_test::flushHomeEvents();
    EXPECT_TRUE(page->tableView->isHidden());
    save("history-empty.png");
    h.db->insertOrReplace({pastMeeting("a1", msAt(18, 9), QStringLiteral("Ann的云会议")),
                           pastMeeting("a2", msAt(18, 14), QStringLiteral("Design review")),
                           pastMeeting("b1", msAt(20, 8), QStringLiteral("Stand-up"))});
    page->loadHistory();
    home_test::flushHomeEvents();
    EXPECT_FALSE(page->tableView->isHidden());
    save("history.png");
    rt::NotificationCenter::defaultCenter().post(k_Sync_Meetings_Manage_Notify_Name, QVariant(true));
    QCoreApplication::processEvents();
    // The rows are day 20, b1, day 18, a2, a1, so index 3 is the meeting a2.
    page->updateCheck(std::nullopt, page->dataSource[3]);
    EXPECT_TRUE(page->btnDelete->isEnabled());
    save("history-manage.png");
    // A hovered row in normal mode shows its two buttons.
    page->cancelClicked();
    QCoreApplication::processEvents();
    // Row 0 is the date heading; row 1 is b1, the first meeting that can show buttons.
    page->selectRow(1, true);
    save("history-hover.png");
}

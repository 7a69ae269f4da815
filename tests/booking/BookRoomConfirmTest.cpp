// The confirmation step of a room booking: the page's checks and request,
// its rooms list, the room-device picker and its booked test, editing a
// booked room meeting, and the way there and back through the coordinator.

#include "booking/BookRoomConfirmController.h"
#include "booking/BookRoomController.h"
#include "booking/BookingPages.h"
#include "booking/DeviceCellView.h"
#include "booking/DeviceSelContent.h"

#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/BookMeetingItem.h"
#include "data/DBProvider.h"
#include "data/DeviceSchedule.h"
#include "data/RoomDeviceGroups.h"
#include "data/UserItem.h"
#include "home/HomeCoordinate.h"
#include "home/HomeServices.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/Menu.h"
#include "kit/TextField.h"
#include "kit/TimezoneModel.h"
#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"
#include "support/RealPointer.h"
#include "support/ScopedTimeZone.h"
#include "support/WaitBound.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using nlohmann::json;

namespace {

// The fixed day the tests count from. Day offset 1 is 10 March 2026, which is why the booking
// strings below begin with 20260310.
const QDate kToday(2026, 3, 9);

// Posted DeferredDelete events are sent by hand because processEvents() alone does not run
// deleteLater() from a test with no event loop. Several passes are made because one handler may
// post further events or deletions.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Gives a wall time in Qt's local time, so at(1, 9) is 2026-03-10 09:00. Hours and minutes are
// taken as they stand, with no conversion between zones.
QDateTime at(int dayOffset, int hour, int minute = 0)
{
    return QDateTime(kToday.addDays(dayOffset), QTime(hour, minute));
}

// One booking of a room as the server's JSON. Start and end are local digits in the form
// yyyyMMddHHmm, so "202603101000" is 10 March at 10:00. The other fields are the same for each
// booking, so no test can tell two of them apart by name or number.
json span(const char* start, const char* end)
{
    return json{{"startTime", start}, {"endTime", end}, {"scheduleNumber", "1"}, {"scheduleName", "s"},
                {"timeZone", "GMT+08:00"}, {"timeZoneId", "Asia/Shanghai"}};
}

// The bookings of a room go under the key "timeZones", which despite its name holds the list of
// booked periods. By default a room has no bookings and an empty password.
json room(const char* id, const char* name, json bookings = json::array(), const char* pwd = "")
{
    return json{{"deviceId", id}, {"deviceName", name}, {"joinPsw", pwd}, {"timeZones", std::move(bookings)}};
}

// Each group gets the same groupId, so a check must go by name, position or room number and not by
// the group's id.
json group(const char* name, json rooms, json children = json::array())
{
    return json{{"groupId", 1}, {"groupName", name}, {"children", std::move(children)},
                {"deviceSchedules", std::move(rooms)}};
}

// Tomorrow: 101 is booked 10:00-11:00. A room three levels down is neither
// offered nor counted.
json companyGroups()
{
    // The page lists a group's own rooms before those of its children: 100, 104, 101, 102. Tests
    // index allDevices() in that order, and the total of 4 in the rooms title comes from it. The
    // names also matter, because the picker sorts by initials: "9号厅" falls under "#", then 阿里厅,
    // then 重庆分部.
    return json::array({group(
        "HQ", json::array({room("100", "张江厅", json::array(), "6688"), room("104", "9号厅")}),
        json::array({group("Floor 1",
                           json::array({room("101", "重庆分部", json::array({span("202603101000", "202603101100")})),
                                        room("102", "阿里厅")}),
                           json::array({group("Deep", json::array({room("103", "Deep Room")}))}))}))});
}

// Each call makes new records. Selection and removal go by record and not by number, so a test
// that needs a room "from the list" must take it from the same decoded groups it handed to the
// page.
BookRoomConfirmController::Groups decodeGroups(const json& list)
{
    BookRoomConfirmController::Groups groups;
    for (const json& g : list)
        groups.push_back(RoomDeviceGroups::decode(g));
    return groups;
}

// Sets the process-wide own number for a scope. The destructor clears it instead of putting an
// earlier value back, so two of these should not overlap.
struct OwnNumber {
    explicit OwnNumber(const std::optional<QString>& number) { Settings::setOwnNumber(number); }
    ~OwnNumber() { Settings::setOwnNumber(std::nullopt); }
};

// A confirmation page in its window, with fake services around it. The order of the members
// matters: they are destroyed from the last to the first, so the cache goes before the database it
// refers to, and the time zone is restored last.
struct Confirm {
    testsupport::ScopedTimeZone zone{"Asia/Shanghai"};
    testsupport::ManualClock clock;
    OwnNumber own{QStringLiteral("8001234")};
    QTemporaryDir dir;
    std::unique_ptr<DBProvider> db;
    std::unique_ptr<AppDataCache> cache;
    std::shared_ptr<testsupport::FakeApiProvider> api = std::make_shared<testsupport::FakeApiProvider>();
    testsupport::FakeAlertPresenter alerts;
    // Held by pointer so that the destructor can take the window down before the services its page
    // works with.
    std::unique_ptr<BookRoomWindowController> window = std::make_unique<BookRoomWindowController>();
    // Turns null by itself once the page is destroyed. The fixture never deletes the page
    // directly.
    QPointer<BookRoomConfirmController> page;
    QStringList toasts;
    int backs = 0;

    explicit Confirm(const QString& nickName = QStringLiteral("Ann"))
    {
        // The default subject is checked as English text ("... 's meeting"), so the language must
        // not depend on the machine.
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        // Now is 10:40 on day 0. A start at 10:30 that day has therefore passed, while any time on
        // day 1 still lies ahead.
        clock.setWallTime(at(0, 10, 40));
        db = std::make_unique<DBProvider>(dir.filePath(QStringLiteral("book.sqlite")));
        db->createUserTableIfNeeded();
        cache = std::make_unique<AppDataCache>(*db);
        auto user = std::make_shared<UserItem>();
        user->nickName = nickName;
        cache->curUser = user;
        auto services = std::make_shared<BookingServices>();
        services->provider = api;
        // The cache and the alerts are handed over as plain pointers into this fixture, so nothing
        // that uses the services may outlive it.
        services->cache = cache.get();
        services->alerts = &alerts;
        page = new BookRoomConfirmController(services);
        // Toasts are collected instead of shown. What arrives is the text key, such as
        // "no_subject", so the checks do not depend on translations.
        page->toast = [this](QWidget*, const QString& key) { toasts << key; };
        // A fixed value in place of a random one lets the tests compare the generated password
        // with "4321".
        page->randomPassword = [] { return 4321; };
        window->setContent(page);
        window->resize(960, 620);
    }
    // The window goes first and the events are drained here, while the members are still alive.
    // Left to member destruction, a deferred deletion could run after the services are gone.
    ~Confirm()
    {
        window.reset();
        settle();
    }

    // A new booking of room 100, a record of the groups given.
    void configure(const QDateTime& start, const QDateTime& end)
    {
        // The chosen room is taken out of the very list that is passed along, so the page sees one
        // record in both places. Decoding twice would give two records with the same number.
        const auto groups = decodeGroups(companyGroups());
        page->configure(groups, groups[0]->deviceSchedules[0], start, end, [this] { ++backs; });
        show();
    }
    void show()
    {
        window->show();
        // Exposure is awaited because sizes, positions and the native window handle can be relied
        // on only once the window is really up.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    // The sorter answers from another thread.
    void waitForPicker()
    {
        // Uses real time, not the manual clock, because the sorting thread does not wait for the
        // test's clock. qWait() keeps the event loop running so that the answer can be delivered.
        // Running out of time is not reported here: the groups stay empty and the caller's next
        // check fails.
        QDeadlineTimer deadline(10000);
        while (page->deviceContent->groups.empty() && !deadline.hasExpired())
            QTest::qWait(5);
        settle();
    }
    std::optional<ZuvanAPI::bookMeeting> lastBooking() const
    {
        // Returns a copy of the newest booking request, or nothing if none was sent. The lookup by
        // name comes first because std::get throws when the variant holds another kind of request.
        const auto request = api->lastRequest(QStringLiteral("bookMeeting"));
        if (!request)
            return std::nullopt;
        return std::get<ZuvanAPI::bookMeeting>(request->value);
    }
    // Counts the booking requests ever sent, answered and failed ones included, so a retry after a
    // failure makes it 2 and not 1.
    int bookings() const { return int(api->requestNames().count(QStringLiteral("bookMeeting"))); }
};

// Keeps the order, so a comparison checks the sequence as well as the content. Two records with
// one number look alike here; telling them apart takes a comparison of the pointers.
QStringList idsOf(const std::vector<std::shared_ptr<DeviceSchedule>>& rooms)
{
    QStringList ids;
    for (const auto& r : rooms)
        ids << r->deviceId;
    return ids;
}

} // namespace

TEST(BookRoomConfirm, ConfigureFillsTheNewBooking)
{
    Confirm f(QStringLiteral("%1 <b>Ann</b>"));
    f.configure(at(1, 9), at(1, 10));
    // The nick name is a value, never a format or markup.
    EXPECT_EQ(f.page->txtSubject->text(), QStringLiteral("%1 <b>Ann</b>'s meeting"));
    EXPECT_EQ(f.page->lblStart->text(), QStringLiteral("2026-03-10   09:00"));
    EXPECT_EQ(f.page->lblEnd->text(), QStringLiteral("2026-03-10   10:00"));
    // In a new booking the zone button is neither seen nor usable.
    EXPECT_TRUE(f.page->btnZone->isHidden());
    EXPECT_FALSE(f.page->btnZone->isEnabled());
    EXPECT_EQ(f.page->lblNumber->text(), QStringLiteral("100"));
    // With the room's own number, its own password from the groups is shown, along with a hint and
    // without the check box.
    EXPECT_EQ(f.page->lblRoomPwd->text(), QStringLiteral("6688"));
    EXPECT_TRUE(f.page->cbkPwd->isHidden());
    EXPECT_FALSE(f.page->lblFixedTips->isHidden());
    // Three rooms of the first two levels; the deep one is not counted.
    EXPECT_EQ(f.page->lblRoomsTitle->text(), l10n::text(QStringLiteral("added_device_title")) + QStringLiteral("(1/4)"));
    EXPECT_GE(f.page->titleWidth, 80);
    ASSERT_TRUE(f.page->numberMenu);
    // The first item is the room's own number, titled with name and number, and the second is the
    // random number. The first is marked at the start.
    EXPECT_EQ(f.page->numberMenu->items().size(), 2u);
    EXPECT_EQ(f.page->numberMenu->items()[0].title(), QString::fromUtf8("张江厅(100)"));
    EXPECT_EQ(f.page->numberMenu->selectedId(), f.page->numberMenu->items()[0].id());
}

TEST(BookRoomConfirm, NumberAndPasswordSwitching)
{
    Confirm f;
    f.configure(at(1, 9), at(1, 10));
    // Going over to a random number starts without a password: the box is off and both password
    // fields are hidden.
    f.page->chooseRandomNumber();
    EXPECT_FALSE(f.page->cbkPwd->isChecked());
    EXPECT_TRUE(f.page->txtPwd->isHidden());
    EXPECT_TRUE(f.page->lblRoomPwd->isHidden());
    // Ticking the box asks for a password, which lands both in the field and in randomPwd.
    f.page->cbkPwd->click();
    EXPECT_EQ(f.page->txtPwd->text(), QStringLiteral("4321"));
    EXPECT_EQ(f.page->randomPwd, QStringLiteral("4321"));
    // Off empties the password, on again shows the same one.
    f.page->cbkPwd->click();
    EXPECT_TRUE(f.page->randomPwd.isEmpty());
    f.page->cbkPwd->click();
    EXPECT_EQ(f.page->randomPwd, QStringLiteral("4321"));
    // The texts come again in the random state: the menu mark goes back to
    // the first item, the number reads as a random one.
    const QUuid before = f.page->numberMenu->items()[0].id();
    // The second item is marked on purpose, without which the return of the mark to the first
    // could not be seen.
    f.page->numberMenu->selectItem(1, false);
    f.page->reloadTexts();
    // The items are made anew when the texts are reloaded. An item id kept from before the reload
    // no longer matches anything in the menu.
    EXPECT_NE(f.page->numberMenu->items()[0].id(), before);
    EXPECT_EQ(f.page->numberMenu->selectedId(), f.page->numberMenu->items()[0].id());
    EXPECT_EQ(f.page->lblNumber->text(), l10n::text(QStringLiteral("quick_meeting_random_type")));
    // Back to the room's number: its password and hint, no check box.
    f.page->chooseFixedNumber();
    EXPECT_FALSE(f.page->lblRoomPwd->isHidden());
    EXPECT_FALSE(f.page->lblFixedTips->isHidden());
    EXPECT_TRUE(f.page->cbkPwd->isHidden());
    EXPECT_EQ(f.page->lblNumber->text(), QStringLiteral("100"));
}

TEST(BookRoomConfirm, SubmitChecksAndRequest)
{
    struct Case {
        const char* name;
        QDateTime start, end;
        // Left empty, the page is submitted just as it was configured.
        std::function<void(BookRoomConfirmController&)> setup;
        const char* toast; // nullptr: sent
        // The room's own number when that is used for the meeting, and "0" when the server is to
        // give a random one.
        const char* roomId;
        const char* joinPwd;
    };
    // Builds a setup step for the random number. The text is set after the click, because ticking
    // the box fills in 4321 and would overwrite what was typed. The captured pointer stays valid,
    // as it points to a string literal.
    const auto random = [](const char* typed, bool on) {
        return [typed, on](BookRoomConfirmController& p) {
            p.chooseRandomNumber();
            if (on)
                p.cbkPwd->click();
            p.txtPwd->setText(QString::fromLatin1(typed));
        };
    };
    // The length limit lies at 25 hours: 09:00 to 09:59 the next day is 24 h 59 min and is sent,
    // while 09:00 to 10:00 the next day is exactly 25 h and is refused. A start equal to the end
    // is refused with the same toast as an end before the start. The password "0042" must keep its
    // leading zeros, so it has to travel as text.
    const Case cases[] = {
        {"a day, 09:00 to 09:00", at(1, 9), at(2, 9), {}, nullptr, "100", "6688"},
        {"24 h 59 min", at(1, 9), at(2, 9, 59), {}, nullptr, "100", "6688"},
        {"25 h", at(1, 9), at(2, 10), {}, "date_tips1", "", ""},
        {"no length", at(1, 10), at(1, 10), {}, "date_tips2", "", ""},
        {"end first", at(1, 11), at(1, 10), {}, "date_tips2", "", ""},
        {"started", at(0, 10, 30), at(0, 11), {}, "date_tips3", "", ""},
        {"empty subject", at(1, 9), at(1, 10), [](BookRoomConfirmController& p) { p.txtSubject->clear(); },
         "no_subject", "", ""},
        {"blank subject", at(1, 9), at(1, 10), [](BookRoomConfirmController& p) { p.txtSubject->setText(QStringLiteral("  ")); },
         "no_subject", "", ""},
        {"random, box off", at(1, 9), at(1, 10), random("", false), nullptr, "0", ""},
        {"random, 3 digits", at(1, 9), at(1, 10), random("123", true), "pwd_length_tips", "", ""},
        {"random, emptied", at(1, 9), at(1, 10), random("", true), "pwd_empty_tips", "", ""},
        {"random, 4 digits", at(1, 9), at(1, 10), random("0042", true), nullptr, "0", "0042"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that toasts and requests of one case do not count in the
        // next.
        Confirm f;
        f.configure(c.start, c.end);
        if (c.setup)
            c.setup(*f.page);
        f.page->submit();
        settle();
        if (c.toast) {
            // Exactly one toast: the first check that fails ends the submission, and nothing
            // reaches the server.
            EXPECT_EQ(f.toasts, QStringList{QString::fromLatin1(c.toast)});
            EXPECT_EQ(f.bookings(), 0);
            continue;
        }
        EXPECT_TRUE(f.toasts.isEmpty()) << f.toasts.join(u',').toStdString();
        const auto sent = f.lastBooking();
        ASSERT_TRUE(sent);
        // The times go out as wall time digits, so at(1, 9) becomes "202603100900". The zone
        // travels separately in timeZoneId.
        EXPECT_EQ(sent->startT, c.start.toString(QStringLiteral("yyyyMMddHHmm")));
        EXPECT_EQ(sent->endT, c.end.toString(QStringLiteral("yyyyMMddHHmm")));
        EXPECT_EQ(sent->roomId, QString::fromLatin1(c.roomId));
        EXPECT_EQ(sent->joinPwd, QString::fromLatin1(c.joinPwd));
        EXPECT_EQ(sent->type, QStringLiteral("1"));
        EXPECT_EQ(sent->oprType, QStringLiteral("1"));
        // The list of rooms is separate from the meeting number: room 100 is still booked when the
        // meeting takes a random number.
        EXPECT_EQ(sent->deviceNumbers, QStringLiteral("100"));
        // An empty bookId marks a new booking; an edited one carries the id of the booking it
        // changes.
        EXPECT_TRUE(sent->bookId.isEmpty());
        EXPECT_EQ(sent->timeZoneId, QStringLiteral("Asia/Shanghai"));
    }
}

TEST(BookRoomConfirm, RoomsRepliesAndOneRequestAtATime)
{
    Confirm f;
    f.configure(at(1, 9), at(1, 10));
    // Added through the page directly, past the picker's booked test. Room 101 is taken from
    // 10:00, just when this meeting ends, and the picker would call that booked.
    f.page->addDevice(f.page->allDevices()[2]); // 101
    f.page->submit();
    // The first request is still unanswered, so this second call must send nothing.
    f.page->submit();
    EXPECT_EQ(f.bookings(), 1);
    EXPECT_EQ(f.lastBooking()->deviceNumbers, QStringLiteral("100,101"));

    // A failure ends the pending state. Without that, the next submit would be swallowed and the
    // count of 3 further down would not be reached.
    ASSERT_TRUE(f.api->fail(QStringLiteral("bookMeeting")));
    settle();
    EXPECT_EQ(f.toasts.takeLast(), QStringLiteral("network_exception"));
    f.page->submit();
    // Code 200 alone is not enough: a reply whose data has no bookId is treated as an error, and
    // the window stays open.
    ASSERT_TRUE(f.api->answer(QStringLiteral("bookMeeting"), json{{"code", 200}, {"data", json::object()}}));
    settle();
    EXPECT_EQ(f.toasts.takeLast(), QStringLiteral("req_error"));
    EXPECT_TRUE(f.window->isVisible());

    QVariantMap posted;
    QObject context;
    // Observed before the last submit, because the notification is posted while the reply is
    // handled and would otherwise be missed.
    rt::NotificationCenter::defaultCenter().observe(k_Book_Meeting_Success_Notify_Name, &context,
                                                    [&](const rt::Notification& n) { posted = n.userInfo; });
    f.page->submit();
    EXPECT_EQ(f.bookings(), 3);
    ASSERT_TRUE(f.api->answer(QStringLiteral("bookMeeting"), json{{"code", 200}, {"data", {{"bookId", "B7"}}}}));
    settle();
    EXPECT_EQ(posted.value(QStringLiteral("bookId")).toString(), QStringLiteral("B7"));
    // Only the reply with a bookId closes the window; the two failed attempts before it left it
    // open for another try.
    EXPECT_FALSE(f.window->isVisible());
}

TEST(BookRoomConfirm, ReturnSubmitsOnceInTwoSecondsInItsActiveWindow)
{
    Confirm f;
    f.configure(at(1, 9), at(1, 10));
    // The Return key counts only while the page's window is the active one, so this is set
    // explicitly instead of relying on the platform.
    QApplication::setActiveWindow(f.window.get());
    settle();
    // The key goes to the native window, as a real one would, and not straight to a widget. The
    // handle exists only after the window has been shown, so the target must be shown before this
    // is called.
    const auto pressReturn = [](QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target->windowHandle(), &press);
        settle();
    };
    pressReturn(f.window.get());
    // Proves that the first press sent a request and also clears it. From here the rule of one
    // request at a time can no longer be what stops a press; only the two second limit can.
    ASSERT_TRUE(f.api->fail(QStringLiteral("bookMeeting")));
    settle();
    f.clock.advanceSeconds(1.0);
    pressReturn(f.window.get());
    EXPECT_EQ(f.bookings(), 1);
    // Now 2.5 s after the press that was accepted. The ignored press at 1.0 s must not have
    // restarted the period, or only 1.5 s would have passed and the last press would be refused
    // too.
    f.clock.advanceSeconds(1.5);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // The time limit is over, so the inactive page window is the one thing that keeps this press
    // from submitting.
    pressReturn(&other);
    EXPECT_EQ(f.bookings(), 1);
    QApplication::setActiveWindow(f.window.get());
    pressReturn(f.window.get());
    EXPECT_EQ(f.bookings(), 2);
}

TEST(BookRoomConfirm, AddedRoomsKeepTheFirstAndRemoveByRecord)
{
    Confirm f;
    f.configure(at(1, 9), at(1, 10));
    const auto rooms = f.page->allDevices();
    // A second record with the first room's number.
    auto twin = std::make_shared<DeviceSchedule>(*rooms[0]);
    // Room 102, the last of the four offered.
    f.page->addDevice(rooms[3]);
    f.page->addDevice(twin);
    // The twin is accepted although its number is already in the list, since rooms are compared by
    // record. The title then reads 3 of 4 even though only two different numbers are chosen.
    ASSERT_EQ(f.page->selDevices.size(), 3u);
    EXPECT_EQ(f.page->lblRoomsTitle->text(), l10n::text(QStringLiteral("added_device_title")) + QStringLiteral("(3/4)"));

    // Calls the row's enter and exit callbacks directly, so the test does not depend on where the
    // real pointer is. The assertion inside leaves only the lambda, not the test.
    const auto hover = [&](int row, bool in) {
        HomeRowView* view = f.page->tableView->rowView(row, true);
        ASSERT_TRUE(view);
        if (in)
            view->enterCallback(*view);
        else
            view->exitCallback(*view);
    };
    hover(0, true);
    // The first room belongs to the booking itself and never offers its delete button, hovered or
    // not.
    EXPECT_TRUE(f.page->deleteButton(0)->isHidden());
    hover(1, true);
    EXPECT_FALSE(f.page->deleteButton(1)->isHidden());
    hover(1, false);
    EXPECT_TRUE(f.page->deleteButton(1)->isHidden());

    hover(2, true);
    // Row 2 is the twin with number 100. Removal by number would take the first room along with it
    // or instead of it.
    f.page->deleteButton(2)->click();
    settle();
    EXPECT_EQ(idsOf(f.page->selDevices), (QStringList{QStringLiteral("100"), QStringLiteral("102")}));
    // The ids cannot show which of the two records with number 100 is left, so the pointers are
    // compared.
    EXPECT_EQ(f.page->selDevices[0], rooms[0]);
    EXPECT_EQ(f.page->lblRoomsTitle->text(), l10n::text(QStringLiteral("added_device_title")) + QStringLiteral("(2/4)"));
}

TEST(BookRoomConfirm, DeviceCellDeletesTheRoomItWasLastGiven)
{
    DeviceCellView cell;
    int calls = 0;
    // The cell has been given neither a room nor a callback yet, and the call has to come back
    // without them.
    cell.delClicked();
    EXPECT_EQ(calls, 0);
    auto a = DeviceSchedule::decode(room("1", "A"));
    auto b = DeviceSchedule::decode(room("2", "B"));
    std::vector<QString> deleted;
    cell.configure(a, [&](const std::shared_ptr<DeviceSchedule>& d) { deleted.push_back(d->deviceId); });
    // The added "!" shows which callback ran. The single result "2!" means that both the room and
    // the callback of the second configure() replaced the first ones, with no call left over from
    // the old.
    cell.configure(b, [&](const std::shared_ptr<DeviceSchedule>& d) { deleted.push_back(d->deviceId + "!"); });
    EXPECT_EQ(cell.lblName->text(), QStringLiteral("B"));
    cell.btnDel->click();
    EXPECT_EQ(deleted, std::vector<QString>{QStringLiteral("2!")});
    // A redraw gives the button back its clear look.
    cell.btnDel->setButtonColor(Qt::red);
    cell.resize(300, 60);
    // grab() paints the cell at once into a pixmap, so the redraw happens without showing the
    // widget.
    cell.grab();
    EXPECT_EQ(cell.btnDel->buttonColor(), QColor(Qt::transparent));
}

TEST(BookRoomConfirm, PickerBookedTest)
{
    // The booked test needs just the period and the room's bookings, so the picker stands alone
    // here, without page or groups.
    DeviceSelContent picker;
    picker.startDate = at(1, 10);
    picker.endDate = at(1, 11);
    struct Case {
        const char* name;
        json bookings;
        bool booked;
    };
    // Both ends of the period count as taken. For 10:00 to 11:00, a booking that ends at 10:00 or
    // starts at 11:00 blocks the room, while one that ends at 09:59 or starts at 11:01 does not.
    // Put another way, a booking counts when it starts no later than 11:00 and ends no earlier
    // than 10:00.
    const Case cases[] = {
        {"ends at the start", json::array({span("202603100900", "202603101000")}), true},
        {"starts at the end", json::array({span("202603101100", "202603101200")}), true},
        {"starts after the end", json::array({span("202603101101", "202603101200")}), false},
        {"spans the period", json::array({span("202603100900", "202603101200")}), true},
        {"starts with it", json::array({span("202603101000", "202603101005")}), true},
        {"ends before", json::array({span("202603100800", "202603100959")}), false},
        {"no schedules", json::array(), false},
        // A bad entry is skipped, not taken as the answer.
        {"unparsable, then overlapping", json::array({span("", "202603101200"), span("202603101030", "202603101130")}), true},
        {"only unparsable", json::array({span("2026031010", "x")}), false},
    };
    for (const Case& c : cases) {
        auto device = DeviceSchedule::decode(room("1", "R", c.bookings));
        ASSERT_TRUE(device) << c.name;
        EXPECT_EQ(picker.isOrdered(*device), c.booked) << c.name;
    }
}

TEST(BookRoomConfirm, PickerRowsStatesAndAdding)
{
    Confirm f;
    f.configure(at(1, 10), at(1, 11));
    // The rows are sorted as soon as the page is configured, so they can be awaited before the
    // picker is ever shown.
    f.waitForPicker();
    DeviceSelContent* picker = f.page->deviceContent;
    // The first room, then the others (not 100) by initials, "#" first.
    EXPECT_EQ(idsOf(picker->groups), (QStringList{QStringLiteral("100"), QStringLiteral("104"), QStringLiteral("102"),
                                                  QStringLiteral("101")}));
    f.page->showDevicePicker();
    settle();
    // The rows follow the order just checked: 0 is room 100, already in the booking; 1 is 104,
    // free; 3 is 101, whose booking from 10:00 to 11:00 covers the whole period.
    DeviceSelCellView* added = picker->cellAt(0);
    DeviceSelCellView* free = picker->cellAt(1);
    DeviceSelCellView* booked = picker->cellAt(3);
    ASSERT_TRUE(added && free && booked);
    EXPECT_EQ(added->lblAddTag->text(), l10n::text(QStringLiteral("added_tips")));
    EXPECT_FALSE(added->isOrdered);
    EXPECT_TRUE(booked->isOrdered);
    EXPECT_EQ(booked->lblAddTag->text(), QStringLiteral("(") + l10n::text(QStringLiteral("ordered_tips")) + QStringLiteral(")"));
    // The name of a booked room is drawn half transparent. The tolerance covers the rounding of
    // the stored alpha value.
    EXPECT_NEAR(booked->lblName->palette().color(QPalette::WindowText).alphaF(), 0.5, 0.01);
    EXPECT_TRUE(free->lblAddTag->isHidden());

    const auto hover = [&](int row, bool in) {
        HomeRowView* view = picker->tableView->rowView(row, true);
        if (in)
            view->enterCallback(*view);
        else
            view->exitCallback(*view);
    };
    // Neither a room already added nor a booked one may offer the add button under the pointer.
    for (int row : {0, 3}) {
        hover(row, true);
        EXPECT_TRUE(picker->cellAt(row)->btnAdd->isHidden()) << row;
    }
    hover(1, true);
    EXPECT_FALSE(free->btnAdd->isHidden());
    hover(1, false);
    EXPECT_TRUE(free->btnAdd->isHidden());
    hover(1, true);
    // One click has to reach two places: the cell hides its button and shows the added tag, and
    // the page takes the room into selDevices.
    free->btnAdd->click();
    settle();
    EXPECT_TRUE(free->btnAdd->isHidden());
    EXPECT_EQ(free->lblAddTag->text(), l10n::text(QStringLiteral("added_tips")));
    EXPECT_EQ(idsOf(f.page->selDevices), (QStringList{QStringLiteral("100"), QStringLiteral("104")}));
    // Reported once only.
    free->addDevice();
    // addDevice() was called directly, past the hidden button, so the cell itself must remember
    // that it has already reported its room.
    EXPECT_EQ(f.page->selDevices.size(), 2u);
    hover(1, true);
    EXPECT_TRUE(free->btnAdd->isHidden());

    // The same number in another record is offered as free.
    auto twin = std::make_shared<DeviceSchedule>(*picker->groups[2]);
    EXPECT_TRUE(picker->isSelected(picker->groups[1]));
    EXPECT_FALSE(picker->isSelected(twin));
}

TEST(BookRoomConfirm, PickerWindowIsMadeOnceAndHidesOnOutsideClicks)
{
    Confirm f;
    f.configure(at(1, 10), at(1, 11));
    f.waitForPicker();
    // Sends the click to the top-level window's handle, with the position mapped into it, so it
    // passes through the application's normal event path. A null position means the centre, which
    // makes the point (0, 0) impossible to ask for.
    const auto click = [&](QWidget* view, QPoint pos = {}) {
        if (pos.isNull())
            pos = view->rect().center();
        QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, view->mapTo(view->window(), pos));
        settle();
    };
    // topLevelWidgets() lists hidden windows as well. The same number after the picker has been
    // opened several times means that no opening made another window.
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    f.page->btnAddRoom->click();
    settle();
    EXPECT_FALSE(f.page->isPickerShown());
    // The button opens the picker half a second after the click, on the manual clock. Before this
    // step the picker must still be hidden.
    f.clock.advance(rt::Millis(500));
    settle();
    EXPECT_TRUE(f.page->isPickerShown());
    EXPECT_EQ(f.page->deviceWin->size(), QSize(320, 560));
    EXPECT_TRUE(f.page->deviceWin->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(f.page->deviceWin->windowFlags().testFlag(Qt::FramelessWindowHint));
    // On the screen, inside the window (it fits there).
    const QRect picker(f.page->deviceWin->pos(), f.page->deviceWin->size());
    EXPECT_TRUE(availableScreenArea(f.window.get()).contains(picker));
    EXPECT_TRUE(f.window->geometry().contains(picker));

    // A click inside the picker keeps it; one elsewhere on the page hides it.
    click(f.page->deviceContent);
    EXPECT_TRUE(f.page->isPickerShown());
    click(f.page->lblZone);
    EXPECT_FALSE(f.page->isPickerShown());

    f.page->showDevicePicker();
    // A second call while the picker is already up must neither make another window nor hide the
    // first.
    f.page->showDevicePicker();
    settle();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    click(f.page->txtSubject);
    EXPECT_FALSE(f.page->isPickerShown());

    // Clicks in another window of the application leave it alone.
    f.page->showDevicePicker();
    // Its size gives the click a real area to land in, away from the page's window as far as the
    // application is concerned.
    QWidget other;
    other.resize(200, 200);
    other.show();
    settle();
    click(&other);
    EXPECT_TRUE(f.page->isPickerShown());
}

TEST(BookRoomConfirm, EditChoosesTheNumberKindByWholeRoomNumbers)
{
    struct Case {
        const char* roomId;
        const char* deviceNumbers;
        // 1 stands for the room's own number and 0 for a random one.
        int numberType;
    };
    // Numbers are compared whole: "12" occurs inside "6123" but is no entry of the list, so it
    // counts as a random number. Spaces inside a number do not matter, so "8 456" matches the
    // entry 8456.
    const Case cases[] = {
        {"12", "6123,8456", 0},
        {"6123", "6123,8456", 1},
        {"8 456", "6123,8456", 1},
        {"", "6123", 0},
    };
    for (const Case& c : cases) {
        Confirm f;
        auto item = std::make_shared<BookMeetingItem>();
        item->roomId = QString::fromLatin1(c.roomId);
        item->deviceNumbers = QString::fromLatin1(c.deviceNumbers);
        item->joinPsw = QStringLiteral("1234");
        f.page->setEditItem(item);
        EXPECT_EQ(f.page->numberType, c.numberType) << c.roomId;
        // The booking's password goes to the field of the kind that was chosen, which keeps it in
        // place when the page switches between the two.
        EXPECT_EQ(c.numberType == 1 ? f.page->fixedPwd : f.page->randomPwd, QStringLiteral("1234")) << c.roomId;
    }
}

TEST(BookRoomConfirm, EditRestoresTheBookingOnEveryAppearance)
{
    Confirm f;
    auto item = std::make_shared<BookMeetingItem>();
    item->type = QStringLiteral("1");
    item->bookId = QStringLiteral("B1");
    item->roomSubject = QStringLiteral("Weekly");
    // 77 is not among the device numbers below, so the page takes it as a random number and later
    // sends "0" instead of 77.
    item->roomId = QStringLiteral("77");
    item->joinPsw = QStringLiteral("5555");
    // 999 has left the company; the order follows the groups, not the list.
    item->deviceNumbers = QStringLiteral("102,999,100");
    item->startDate = at(1, 14);
    item->endDate = at(1, 15);
    item->timeZone = QStringLiteral("(GMT+09:00) Tokyo");
    // Differs from the fixture's Asia/Shanghai, so the checks can tell the booking's own zone from
    // the local one. The start is still shown as 14:00, with no shift between the two.
    item->timeZoneId = QStringLiteral("Asia/Tokyo");
    f.page->setEditItem(item);
    // Showing the page is what asks for the groups. setEditItem() alone has no rooms to choose
    // from, since the booking holds only their numbers.
    f.show();
    EXPECT_TRUE(f.alerts.progressShowing());
    ASSERT_TRUE(f.api->answer(QStringLiteral("getBookRoomGroups"),
                              json{{"status", true}, {"data", {{"deviceGroups", companyGroups()}}}}));
    settle();
    EXPECT_FALSE(f.alerts.progressShowing());
    // 100 is one of the top group's own rooms and 102 comes from a child group, so 100 is first
    // although the booking names it last. The unknown 999 is dropped without a message.
    EXPECT_EQ(idsOf(f.page->selDevices), (QStringList{QStringLiteral("100"), QStringLiteral("102")}));
    EXPECT_EQ(f.page->lblRoomsTitle->text(), l10n::text(QStringLiteral("added_device_title")) + QStringLiteral("(2/4)"));
    EXPECT_EQ(f.page->txtSubject->text(), QStringLiteral("Weekly"));
    EXPECT_EQ(f.page->lblStart->text(), QStringLiteral("2026-03-10   14:00"));
    EXPECT_EQ(f.page->zoneItem->timezoneIdString, QStringLiteral("Asia/Tokyo"));
    EXPECT_TRUE(f.page->setupView->isHidden());
    EXPECT_TRUE(f.page->lblSetup->isHidden());
    EXPECT_TRUE(f.page->cbkPwd->isChecked());
    EXPECT_EQ(f.page->txtPwd->text(), QStringLiteral("5555"));
    EXPECT_TRUE(f.page->lblRoomPwd->isHidden());

    f.page->submit();
    const auto sent = f.lastBooking();
    ASSERT_TRUE(sent);
    // The id of the existing booking goes along, which is what sets this request apart from a new
    // booking.
    EXPECT_EQ(sent->bookId, QStringLiteral("B1"));
    EXPECT_EQ(sent->roomId, QStringLiteral("0"));
    EXPECT_EQ(sent->joinPwd, QStringLiteral("5555"));
    EXPECT_EQ(sent->deviceNumbers, QStringLiteral("100,102"));
    EXPECT_EQ(sent->timeZoneId, QStringLiteral("Asia/Tokyo"));

    // Shown again: asked again. A failure tells the user and takes the alert
    // down; the window goes 3 s later.
    f.window->hide();
    // An answer from the first appearance is not reused. The assertion on fail() below also proves
    // that a second request is waiting.
    f.show();
    EXPECT_TRUE(f.alerts.progressShowing());
    ASSERT_TRUE(f.api->fail(QStringLiteral("getBookRoomGroups")));
    settle();
    EXPECT_FALSE(f.alerts.progressShowing());
    EXPECT_EQ(f.toasts.takeLast(), QStringLiteral("network_exception"));
    f.clock.advanceSeconds(3.0);
    settle();
    EXPECT_FALSE(f.window->isVisible());
}

TEST(BookRoomConfirm, EditRepliesThatEndThePage)
{
    struct Case {
        const char* name;
        json reply;
        // nullptr means that the page ends or stays without telling the user anything.
        const char* toast;
        bool closes;
    };
    // Code 4107 has its own text; other refusals show the server's msg if there is one and
    // req_error if not. Groups that are present but cannot be decoded close the window silently,
    // whereas a reply without groups leaves it open with an empty list.
    const Case cases[] = {
        {"no company", json{{"status", false}, {"code", 4107}}, "no_company_tips", true},
        {"refused", json{{"status", false}, {"code", 500}}, "req_error", true},
        {"refused and told why", json{{"status", false}, {"code", 500}, {"msg", "Not your company"}}, "Not your company", true},
        {"bad group", json{{"status", true}, {"data", {{"deviceGroups", json::array({json{{"groupId", "x"}}})}}}}, nullptr, true},
        {"no groups", json{{"status", true}, {"data", json::object()}}, nullptr, false},
        {"not an object", json::array(), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Confirm f;
        auto item = std::make_shared<BookMeetingItem>();
        item->roomId = QStringLiteral("100");
        item->deviceNumbers = QStringLiteral("100");
        item->startDate = at(1, 14);
        item->endDate = at(1, 15);
        f.page->setEditItem(item);
        f.show();
        ASSERT_TRUE(f.api->answer(QStringLiteral("getBookRoomGroups"), c.reply));
        settle();
        EXPECT_FALSE(f.alerts.progressShowing());
        EXPECT_EQ(f.toasts, c.toast ? QStringList{QString::fromLatin1(c.toast)} : QStringList());
        // The booking names room 100, but without usable groups there is no record to select for
        // it.
        EXPECT_TRUE(f.page->selDevices.empty());
        // The three seconds pass in the cases that stay open too, so their window is checked after
        // the moment at which it would have closed.
        f.clock.advanceSeconds(3.0);
        settle();
        EXPECT_EQ(f.window->isVisible(), !c.closes);
    }
}

TEST(BookRoomConfirm, CoordinatorOpensTheStepAndGoesBack)
{
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    testsupport::ManualClock clock;
    clock.setWallTime(at(0, 10, 40));
    OwnNumber own(QStringLiteral("8001234"));
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    QTemporaryDir dir;
    DBProvider db(dir.filePath(QStringLiteral("home.sqlite")));
    db.createUserTableIfNeeded();
    AppDataCache cache(db);
    auto api = std::make_shared<testsupport::FakeApiProvider>();
    testsupport::FakeAlertPresenter alerts;
    auto services = std::make_shared<HomeServices>();
    services->provider = api;
    services->cache = &cache;
    services->alerts = &alerts;
    bindBookingPages(*services);
    // Built from its own services instead of the Confirm fixture, because here the coordinator
    // makes the window and the pages itself.
    auto coordinator = HomeCoordinate::make(services);

    coordinator->toBookRoomPage();
    settle();
    // A guarded pointer, because the test has to see both that the page survives the step forward
    // and that it is gone later.
    QPointer<QWidget> roomPage = coordinator->bookRoomWinVC->content();
    ASSERT_TRUE(qobject_cast<BookRoomController*>(roomPage));
    const auto groups = decodeGroups(companyGroups());
    coordinator->toBookRoomConfirm(groups, groups[0]->deviceSchedules[0], at(1, 9), at(1, 10));
    settle();
    auto* confirm = qobject_cast<BookRoomConfirmController*>(coordinator->bookRoomWinVC->content());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->lblNumber->text(), QStringLiteral("100"));
    // The confirmation step pins the window: its maximum size equals its current one. Going back
    // must lift this again.
    EXPECT_EQ(coordinator->bookRoomWinVC->maximumSize(), coordinator->bookRoomWinVC->size());
    ASSERT_TRUE(roomPage);
    // The first page is kept alive and hidden, not rebuilt, so the way back finds the same object.
    EXPECT_TRUE(roomPage->isHidden());

    confirm->btnBack->click();
    settle();
    EXPECT_EQ(coordinator->bookRoomWinVC->content(), roomPage.data());
    EXPECT_FALSE(roomPage->isHidden());
    // QWIDGETSIZE_MAX is Qt's value for no limit, so the window can be enlarged again.
    EXPECT_EQ(coordinator->bookRoomWinVC->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // Editing a room booking opens the same page, whose back closes.
    auto item = std::make_shared<BookMeetingItem>();
    item->type = QStringLiteral("1");
    item->roomId = QStringLiteral("100");
    item->deviceNumbers = QStringLiteral("100");
    coordinator->toBookMeetingPage(item);
    settle();
    auto* edit = qobject_cast<BookRoomConfirmController*>(coordinator->bookRoomWinVC->content());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->editItem, item);
    // Opening the edit page replaces the earlier content for good: the room page has been
    // destroyed, not hidden.
    EXPECT_FALSE(roomPage);
    edit->back();
    settle();
    EXPECT_FALSE(coordinator->bookRoomWinVC->isVisible());
    // Released before the last settle(), so that deletions it leaves behind run while the
    // database, cache and fake services still exist.
    coordinator.reset();
    settle();
}

// On a real X server with a window manager: the picker window goes with the
// page's window when that is moved.
TEST(BookRoomConfirmX11, PickerFollowsItsMovedWindow)
{
    // Other platforms, such as offscreen, have no window manager that places and moves windows, so
    // the behaviour cannot be seen there.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run through run-on-xvfb.sh)";
    Confirm f;
    f.configure(at(1, 10), at(1, 11));
    f.window->move(100, 100);
    f.page->showDevicePicker();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(f.page->deviceWin));
    // Measured from geometry(), which leaves out the frame the window manager adds; pos() would
    // include it. The picker has no frame, so its pos() is also its content's corner.
    const auto offset = [&] { return f.page->deviceWin->pos() - f.window->geometry().topLeft(); };
    const auto inside = [&] {
        return f.window->geometry().contains(QRect(f.page->deviceWin->pos(), f.page->deviceWin->size()));
    };
    // The window manager places the window when it gets to it; the picker follows.
    EXPECT_TRUE(QTest::qWaitFor(inside, testsupport::waitBound(5000)));
    const QPoint before = f.page->deviceWin->pos();
    // Taken only after the window manager has placed the window. Measured earlier, the distance
    // could belong to a position that is about to change.
    const QPoint kept = offset();
    f.window->move(f.window->pos() + QPoint(150, 80));
    // Both conditions are needed: the distance is also unchanged before anything has moved, so
    // that half alone would succeed at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.page->deviceWin->pos() != before && offset() == kept; },
                                testsupport::waitBound(5000)));
    EXPECT_EQ(offset(), kept);
    EXPECT_TRUE(inside());
    EXPECT_TRUE(f.page->isPickerShown());
}

TEST(BookRoomConfirmX11, PickerOfACentredWindowAddsARoomWithThePointer)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run through run-on-xvfb.sh)";
    // Moves the real X pointer through the XTest extension, so hovering and clicking go through
    // the server and not through calls into the widgets.
    testsupport::XTestPointer pointer;
    ASSERT_TRUE(pointer.available());
    Confirm f;
    const auto groups = decodeGroups(companyGroups());
    f.page->configure(groups, groups[0]->deviceSchedules[0], at(1, 14), at(1, 15), [] {});
    // As the coordinator shows it: centred on the screen.
    ASSERT_TRUE(presentWindowCentred(f.window.get(), QSize(960, 620)));
    f.clock.advance(rt::Millis(10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window.get()));
    f.waitForPicker();

    ASSERT_TRUE(pointer.click(f.page->btnAddRoom, f.page->btnAddRoom->rect().center()))
        << pointer.failure().toStdString();
    f.clock.advance(rt::Millis(500));
    settle();
    ASSERT_TRUE(f.page->isPickerShown());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.page->deviceWin));
    const QRect picker(f.page->deviceWin->pos(), f.page->deviceWin->size());
    EXPECT_TRUE(availableScreenArea(f.window.get()).contains(picker));

    // A free room: its row offers the add button under the pointer.
    DeviceSelContent* content = f.page->deviceContent;
    // Looked up by number, so the test does not depend on the sort order. It stays -1 if the room
    // is not there, and the assertion below stops the test.
    int row = -1;
    for (int i = 0; i < int(content->groups.size()); ++i)
        if (content->groups[std::size_t(i)]->deviceId == QLatin1String("102"))
            row = i;
    ASSERT_GE(row, 0);
    // visualRect() answers in viewport coordinates, so the pointer must be placed relative to the
    // viewport and not to the table itself.
    QWidget* rows = content->tableView->viewport();
    const QRect rowRect = content->tableView->visualRect(content->tableView->model()->index(row, 0));
    // The pointer has to enter the row first, because the add button appears only on hover and
    // cannot be clicked before that.
    ASSERT_TRUE(pointer.moveTo(rows, QPoint(rowRect.left() + 40, rowRect.center().y())))
        << pointer.failure().toStdString();
    DeviceSelCellView* cell = content->cellAt(row);
    ASSERT_TRUE(cell);
    // Real pointer events arrive from the X server some time later, so the result is waited for
    // instead of checked after a single settle().
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell->btnAdd->isVisible(); }, testsupport::waitBound(5000)));
    ASSERT_TRUE(pointer.click(cell->btnAdd, cell->btnAdd->rect().center())) << pointer.failure().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.page->selDevices.size() == 2; }, testsupport::waitBound(5000)));
    EXPECT_EQ(idsOf(f.page->selDevices), (QStringList{QStringLiteral("100"), QStringLiteral("102")}));
    // The real pointer keeps its place after the test ends. Moved to the corner, it does not hover
    // over windows that later tests open.
    testsupport::realPointerToCorner();
}

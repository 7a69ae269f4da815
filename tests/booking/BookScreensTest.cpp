// Pictures of the booking windows in English and Chinese for a person to
// look at; skipped unless ZT_BOOKING_SCREENSHOTS names a folder.

#include "booking/BookInviteController.h"
#include "booking/BookRoomConfirmController.h"
#include "booking/DeviceSelContent.h"
#include "booking/BookMeetingController.h"
#include "booking/BookRoomController.h"
#include "booking/BookTypeController.h"
#include "booking/TimezoneView.h"

#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/BookMeetingItem.h"
#include "data/DBProvider.h"
#include "data/RoomDeviceGroups.h"
#include "data/UserItem.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "home/HomeWindows.h"
#include "kit/TimeUtils.h"
#include "kit/TimezoneModel.h"
#include "kit/ViewGeometry.h"
#include "l10n/Localizer.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/ManualClock.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// Unset and empty both come back as an empty string, and the tests take that as the sign to skip.
// A relative name is resolved against the working directory of the run.
QString bookingShotDir()
{
    return qEnvironmentVariable("ZT_BOOKING_SCREENSHOTS");
}

// Fades run on the test's clock: it is moved on before the picture.
void settleFades(testsupport::ManualClock& clock)
{
    // Ten rounds move the test clock on by 500 ms and give the event loop at least 200 ms of real
    // time. Both are needed: the clock brings a fade to its end, while qWait lets queued events
    // and repaints run between the steps. A fade longer than 500 ms would be caught half done.
    for (int i = 0; i < 10; ++i) {
        clock.advance(rt::Millis(50));
        QTest::qWait(20);
    }
}

// Renders one widget with its children into "name.png". Because grab draws the widget itself, this
// needs no visible screen, but menus and pickers that are windows of their own don't appear and
// have to be shot separately. The folder must exist already, since saving creates the file and not
// the directory.
void bookingShoot(testsupport::ManualClock& clock, QWidget* widget, const QString& name)
{
    settleFades(clock);
    widget->grab().save(QDir(bookingShotDir()).filePath(name + QStringLiteral(".png")));
}

// The whole screen.
void bookingShootScreen(testsupport::ManualClock& clock, const QString& name)
{
    settleFades(clock);
    // Window id 0 stands for the screen as a whole, so separate top-level windows such as open
    // menus are in the picture, in their real positions.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(bookingShotDir()).filePath(name + QStringLiteral(".png")));
}

// The pages' services with a signed-in Ann (number 8001234), at 10:10 on
// 9 March 2026 in `zone`.
struct ShotServices {
    // The member order matters. The zone is in force before the rest is built, the database needs
    // the folder and the cache needs the database. Destruction runs backwards, so the database is
    // closed before its temporary folder is removed.
    testsupport::ScopedTimeZone zone;
    testsupport::ManualClock clock;
    QTemporaryDir dir;
    DBProvider db{dir.filePath(QStringLiteral("shots.sqlite"))};
    AppDataCache cache{db};
    // Controllers share these services, but the cache inside is a plain pointer to the member
    // above. Controllers and windows therefore have to be gone before this struct is, which holds
    // when they are declared after it.
    std::shared_ptr<BookingServices> services = std::make_shared<BookingServices>();

    explicit ShotServices(const char* zoneId) : zone(zoneId)
    {
        // The zone is named here too, so the instant is 10:10 in that zone: 02:10 UTC for
        // Asia/Shanghai, but 10:10 UTC for Etc/UTC.
        clock.setWallTime(QDateTime(QDate(2026, 3, 9), QTime(10, 10), QTimeZone(zoneId)));
        // The database file is new for each instance, so the user table has to be created before
        // the cache is put to use.
        db.createUserTableIfNeeded();
        auto user = std::make_shared<UserItem>();
        user->nickName = QStringLiteral("Ann");
        user->qpNum = QStringLiteral("8001234");
        cache.curUser = user;
        services->provider = std::make_shared<testsupport::FakeApiProvider>();
        services->cache = &cache;
    }
};

} // namespace

// For each language, four scoped blocks build a window, bring it into a state and take its
// picture. The scopes close one window before the next opens. The language is set before any
// widget is made, so that texts fetched during construction are already in the right one.
TEST(BookingScreens, ChooserFormZonesAndInvitation)
{
    if (bookingShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_BOOKING_SCREENSHOTS to a folder";
    ShotServices shots("Asia/Shanghai");
    testsupport::ManualClock& clock = shots.clock;
    const std::shared_ptr<BookingServices>& services = shots.services;
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        l10n::Localizer::shared().setLanguage(language);
        {
            BookingWindow shell(QStringLiteral("BookTypeWindowController"));
            shell.useBookingLooks();
            auto* chooser = new BookTypeController(services);
            shell.setContent(chooser);
            shell.resize(375, 667);
            shell.show();
            bookingShoot(clock, &shell, QStringLiteral("chooser_cloud_") + language);
            // The same window is shot a second time after the room choice. This test gives the
            // fake provider no answer, so the picture shows the page without devices from a reply.
            chooser->chooseRoom();
            bookingShoot(clock, &shell, QStringLiteral("chooser_room_no_devices_") + language);
        }
        {
            BookingWindow shell(QStringLiteral("BookTypeWindowController"));
            auto* form = new BookMeetingController(services);
            shell.setContent(form);
            shell.resize(375, 667);
            shell.show();
            // A click toggles the box and also emits clicked, which setChecked would not do, so
            // the form reacts as it does to a person.
            form->cbkPwd->click();
            bookingShoot(clock, &shell, QStringLiteral("form_new_") + language);
            // A booking in a zone other than the machine's: 14:00 to 15:30 on 10 March in Tokyo is
            // 13:00 to 14:30 in Shanghai. The edit picture thus shows whether the form keeps the
            // booking's own zone.
            auto item = std::make_shared<BookMeetingItem>();
            item->roomSubject = QStringLiteral("Weekly review");
            item->startT = QStringLiteral("202603101400");
            item->endT = QStringLiteral("202603101530");
            item->joinPsw = QStringLiteral("2580");
            // The label is looked up from the same id that is stored below, so the two can't
            // disagree. The lookup happens inside the language loop.
            item->timeZone = TimeUtils::timezoneInfo(QStringLiteral("Asia/Tokyo")).label;
            item->timeZoneId = QStringLiteral("Asia/Tokyo");
            // Called once the span and the zone are filled in, and before the form loads the item.
            item->resolveDates();
            auto* edit = new BookMeetingController(services);
            edit->loadItem(item);
            // The edit form takes the place of the new-booking form in the same shell. The earlier
            // form pointer is not used after this call.
            shell.setContent(edit);
            bookingShoot(clock, &shell, QStringLiteral("form_edit_") + language);
        }
        {
            TimezoneView zones;
            zones.resize(320, 300);
            const auto all = TimeUtils::allTimezones();
            zones.reload(std::make_shared<TimezoneModel>(QString(), QStringLiteral("Asia/Shanghai"), 0), all, {});
            zones.show();
            // The list is given 100 ms of event loop after show, so that pending layout is done
            // before the view scrolls to a row.
            QTest::qWait(100);
            zones.scrollToSelected();
            bookingShoot(clock, &zones, QStringLiteral("zones_") + language);
        }
        {
            BookingWindow shell(QStringLiteral("BookInviteWindowController"));
            auto* invite = new BookInviteController();
            shell.setContent(invite);
            // The details repeat the booking of the edit form, with GMT+09:00 for Tokyo. The text
            // begins and ends with a line break, so the picture also shows how the window treats
            // blank edges.
            invite->setText(QStringLiteral("\nAnn invites you to a meeting\nSubject: Weekly review\n"
                                           "Time: 2026-03-10 14:00 - 15:30 (GMT+09:00)\nMeeting ID: 600 100\n"
                                           "Password: 2580\nLink: https://meet.example.com/s/abc\n"));
            shell.resize(500, 360);
            shell.show();
            bookingShoot(clock, &shell, QStringLiteral("invitation_") + language);
        }
    }
    // The localizer is one shared object for the process, so English is put back for the tests
    // that run later.
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

// Walks one window through the states of the room page: today, its two menus, tomorrow, a chosen
// span, a started span and an empty search. Each picture builds on the state left by the steps
// before it, so moving a step changes the later pictures.
TEST(BookingScreens, RoomBookingPage)
{
    if (bookingShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_BOOKING_SCREENSHOTS to a folder";
    using nlohmann::json;
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    testsupport::ManualClock clock;
    const QDate today(2026, 3, 9);
    // At 15:10 the three bookings of today and tomorrow's that matter still lie ahead: the lobby
    // is taken from 16:00 and the board room from 19:00.
    clock.setWallTime(QDateTime(today, QTime(15, 10), QTimeZone("Asia/Shanghai")));
    // The own number is a static setting that outlives the test, which is why it is cleared again
    // at the end.
    Settings::setOwnNumber(QStringLiteral("8001234"));
    const auto shotRoom = [](const char* id, const char* name, json bookings) {
        return json{{"deviceId", id}, {"deviceName", name}, {"joinPsw", ""}, {"timeZones", bookings}};
    };
    const auto shotSpan = [](const char* start, const char* end) {
        return json{{"startTime", start}, {"endTime", end}, {"scheduleNumber", "1"}, {"scheduleName", "s"},
                    {"timeZone", "GMT+08:00"}, {"timeZoneId", "Asia/Shanghai"}};
    };
    // A head office group with one room holds a child group with two more. json::array is spelled
    // out because plain braces around a text and a value could be read as an object or a pair. The
    // tags in the lobby's name show in the picture whether names are drawn as plain text.
    const json reply = {
        {"status", true},
        {"data",
         {{"deviceGroups",
           json::array({json{
               {"groupId", 1},
               {"groupName", "Head office"},
               {"deviceSchedules",
                json::array({shotRoom("8100", "Lobby <b>screen</b>",
                                  json::array({shotSpan("202603091600", "202603091730"),
                                               shotSpan("202603101000", "202603101200")}))})},
               {"children",
                json::array({json{{"groupId", 2},
                                  {"groupName", "Floor 1"},
                                  {"children", json::array()},
                                  {"deviceSchedules",
                                   json::array({shotRoom("8101", "Board room",
                                                     json::array({shotSpan("202603091900", "202603092100"),
                                                                  shotSpan("202603100900", "202603100930")})),
                                                shotRoom("8102", "Studio", json::array())})}}})}}})}}}};
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        l10n::Localizer::shared().setLanguage(language);
        auto api = std::make_shared<testsupport::FakeApiProvider>();
        // The services keep a plain pointer to the alerts, so these are declared before the window
        // and outlive it and its page.
        testsupport::FakeAlertPresenter alerts;
        auto services = std::make_shared<BookingServices>();
        services->provider = api;
        services->alerts = &alerts;
        BookRoomWindowController window;
        auto* page = new BookRoomController(services);
        window.setContent(page);
        window.resize(960, 620);
        window.show();
        page->loadDeviceGroups();
        // The fake replies only when told to, so the request has to be made first by
        // loadDeviceGroups. Without this reply the page would have no rooms, and the row taken
        // further down would not exist.
        api->answer(QStringLiteral("getBookRoomGroups"), reply);
        bookingShoot(clock, &window, QStringLiteral("room_today_") + language);
        page->showGroupMenu();
        // An open menu has its own window, which the picture of the page would miss. Where it has
        // none, the picture is left out and the test goes on.
        if (page->groupMenu->window())
            bookingShoot(clock, page->groupMenu->window(), QStringLiteral("room_groups_") + language);
        // The menu is closed before the next one opens, so that it doesn't stay over the page or
        // take its input.
        page->groupMenu->dismiss(false, false);
        page->showDateMenu();
        if (page->pickMenu->window())
            bookingShoot(clock, page->pickMenu->window(), QStringLiteral("room_calendar_") + language);
        page->pickMenu->dismiss(false, false);
        // Tomorrow is 10 March, for which the lobby has 10:00 to 12:00, the board room 09:00 to
        // 09:30 and the studio nothing.
        page->datePicked(today.addDays(1));
        bookingShoot(clock, &window, QStringLiteral("room_tomorrow_") + language);
        // The second row is fetched only after the date has changed, so a pointer to a row from
        // the earlier day is never used.
        BookRoomView* row = page->deviceViewList[1];
        // Two clicks, on slots 14 and 17, give the finished span of the next picture.
        row->slotClicked(14);
        row->slotClicked(17);
        bookingShoot(clock, &window, QStringLiteral("room_span_") + language);
        // The click on 22 comes after a finished span and begins another. Entering 25 without a
        // click leaves it open, so the picture shows the state between the two clicks.
        row->slotClicked(22);
        row->slotEntered(25);
        bookingShoot(clock, &window, QStringLiteral("room_start_") + language);
        // None of the three room names contains this word, so the list is left empty.
        page->txtSearch->setText(QStringLiteral("nothing"));
        bookingShoot(clock, &window, QStringLiteral("room_empty_") + language);
    }
    Settings::setOwnNumber(std::nullopt);
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

// Shoots the confirmation page in two uses: a new booking taken through its choices, and an
// existing one opened for editing. Both read the same tree of five rooms.
TEST(BookingScreens, RoomBookingConfirmation)
{
    if (bookingShotDir().isEmpty())
        GTEST_SKIP() << "set ZT_BOOKING_SCREENSHOTS to a folder";
    using nlohmann::json;
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    testsupport::ManualClock clock;
    const QDate today(2026, 3, 9);
    clock.setWallTime(QDateTime(today, QTime(15, 10), QTimeZone("Asia/Shanghai")));
    Settings::setOwnNumber(QStringLiteral("8001234"));
    const auto shotRoom = [](const char* id, const char* name, json bookings, const char* pwd = "") {
        return json{{"deviceId", id}, {"deviceName", name}, {"joinPsw", pwd}, {"timeZones", bookings}};
    };
    // This booking of room 8101 covers the very hour that is passed to configure below, 10:00 to
    // 11:00 on 10 March, so the device pictures include a room that is busy in the chosen span.
    const json span = {{"startTime", "202603101000"}, {"endTime", "202603101100"}, {"scheduleNumber", "1"},
                       {"scheduleName", "s"}, {"timeZone", "GMT+08:00"}, {"timeZoneId", "Asia/Shanghai"}};
    // Only 8100 has a password of its own. The names mix Chinese, a leading digit and Latin
    // letters, so one list shows them side by side.
    const json groups = json::array({json{
        {"groupId", 1},
        {"groupName", "HQ"},
        {"deviceSchedules", json::array({shotRoom("8100", "张江厅", json::array(), "6688"),
                                         shotRoom("8104", "9号厅", json::array())})},
        {"children", json::array({json{{"groupId", 2},
                                       {"groupName", "Floor 1"},
                                       {"children", json::array()},
                                       {"deviceSchedules", json::array({shotRoom("8101", "重庆分部", json::array({span})),
                                                                        shotRoom("8102", "Board room", json::array()),
                                                                        shotRoom("8103", "阿里厅", json::array())})}}})}}});
    QTemporaryDir dir;
    DBProvider db(dir.filePath(QStringLiteral("shots.sqlite")));
    db.createUserTableIfNeeded();
    AppDataCache cache(db);
    auto user = std::make_shared<UserItem>();
    user->nickName = QStringLiteral("Ann");
    cache.curUser = user;
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        l10n::Localizer::shared().setLanguage(language);
        auto api = std::make_shared<testsupport::FakeApiProvider>();
        testsupport::FakeAlertPresenter alerts;
        auto services = std::make_shared<BookingServices>();
        services->provider = api;
        services->alerts = &alerts;
        services->cache = &cache;
        {
            BookRoomWindowController window;
            auto* page = new BookRoomConfirmController(services);
            // A fixed number replaces the random one, so the pictures come out alike from run to
            // run. It has to be set before the password box is clicked.
            page->randomPassword = [] { return 4321; };
            window.setContent(page);
            window.resize(960, 620);
            // Keeps the window inside the screen cut-out taken below: at 40,40 it reaches to 1000
            // by 660, within 1400 by 760, which leaves space beside it for the picker.
            window.move(40, 40);
            BookRoomConfirmController::Groups decoded;
            for (const json& g : groups)
                decoded.push_back(RoomDeviceGroups::decode(g));
            // The room is taken from the decoded tree itself and is 8100, the one with a password.
            // The times carry no zone and so count as local, which the scoped zone makes Shanghai.
            page->configure(decoded, decoded[0]->deviceSchedules[0], QDateTime(today.addDays(1), QTime(10, 0)),
                            QDateTime(today.addDays(1), QTime(11, 0)), [] {});
            window.show();
            bookingShoot(clock, &window, QStringLiteral("confirm_fixed_") + language);
            page->chooseRandomNumber();
            page->cbkPwd->click();
            bookingShoot(clock, &window, QStringLiteral("confirm_random_") + language);
            // The tree has five rooms, so 4 is the last valid index. The list is copied once,
            // before the additions, and both indexes refer to that copy.
            const auto all = page->allDevices();
            page->addDevice(all[4]);
            page->addDevice(all[3]);
            // The device content is filled some time after the additions. The loop ends as soon as
            // groups are there and gives up after about two seconds, so a slow machine gets time
            // without a fixed delay.
            for (int i = 0; i < 200 && page->deviceContent->groups.empty(); ++i)
                QTest::qWait(10);
            page->showDevicePicker();
            bookingShoot(clock, &window, QStringLiteral("confirm_rooms_") + language);
            bookingShoot(clock, page->deviceWin, QStringLiteral("confirm_picker_") + language);
            // A cut-out of the real screen shows the page and its picker together, which the two
            // pictures before it can't.
            if (QScreen* screen = window.screen())
                screen->grabWindow(0, 0, 0, 1400, 760)
                    .save(QDir(bookingShotDir()).filePath(QStringLiteral("confirm_screen_") + language + QStringLiteral(".png")));
        }
        {
            // The first window is destroyed at the end of its block, so its page no longer listens
            // when the shared provider answers below.
            BookRoomWindowController window;
            auto* page = new BookRoomConfirmController(services);
            auto item = std::make_shared<BookMeetingItem>();
            item->type = QStringLiteral("1");
            item->bookId = QStringLiteral("B1");
            item->roomSubject = QStringLiteral("Weekly review");
            item->roomId = QStringLiteral("8100");
            item->joinPsw = QStringLiteral("6688");
            // The item names its own room 8100 and also 8102. Both are in the tree, so the page
            // can match the numbers to rooms once the groups arrive.
            item->deviceNumbers = QStringLiteral("8100,8102");
            item->startDate = QDateTime(today.addDays(1), QTime(14, 0));
            item->endDate = QDateTime(today.addDays(1), QTime(15, 30));
            // The item is handed over before the page goes into the window and before the groups
            // are answered.
            page->setEditItem(item);
            window.setContent(page);
            window.resize(960, 620);
            window.show();
            // The same tree as above, this time as the raw reply with its status and data around
            // it, so the page does the decoding itself.
            api->answer(QStringLiteral("getBookRoomGroups"),
                        json{{"status", true}, {"data", {{"deviceGroups", groups}}}});
            bookingShoot(clock, &window, QStringLiteral("confirm_edit_") + language);
        }
    }
    Settings::setOwnNumber(std::nullopt);
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

// The whole screen, on a real display (through run-on-xvfb.sh), with the
// pickers of centred booking windows open where they open for a person.
TEST(BookingScreens, PickersOnTheDesktop)
{
    // xcb is Qt's X11 platform. On others, such as offscreen, there is no desktop on which to
    // judge where the pickers open.
    if (bookingShotDir().isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "set ZT_BOOKING_SCREENSHOTS to a folder and run on a display";
    // The machine's zone by a name the platform's list does not use.
    ShotServices shots("Etc/UTC");
    const auto shootScreen = [&](const QString& name) { bookingShootScreen(shots.clock, name); };
    for (const char* code : {"en", "zh-Hans"}) {
        const QString language = QString::fromLatin1(code);
        l10n::Localizer::shared().setLanguage(language);
        BookingWindow shell(QStringLiteral("BookTypeWindowController"));
        auto* form = new BookMeetingController(shots.services);
        shell.setContent(form);
        // The pickers open in relation to this window, so the test stops here if it could not be
        // presented.
        ASSERT_TRUE(presentWindowCentred(&shell, QSize(375, 667)));
        // Showing a window on X11 is asynchronous. Without this wait the screen could be grabbed
        // before the window is on it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
        form->showZoneMenu();
        shootScreen(QStringLiteral("desktop_zones_") + language);
        // Each picker is dismissed before the next is shown, so that a screen picture holds one at
        // a time.
        form->zoneMenu->dismiss(false, false);
        form->showNumberMenu();
        shootScreen(QStringLiteral("desktop_number_menu_") + language);
        form->numberMenu->dismiss(false, false);
        form->showEndDatePicker();
        shootScreen(QStringLiteral("desktop_calendar_") + language);
        form->pickMenu->dismiss(false, false);
    }
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

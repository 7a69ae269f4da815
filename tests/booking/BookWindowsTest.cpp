// The booking-type chooser and the invitation page, each in a window of the
// home coordinator's kind: the chooser's card choices, its double-click
// timing and Next; the invitation's copy and close.

#include "booking/BookInviteController.h"
#include "booking/BookMeetingController.h"
#include "booking/BookTypeController.h"
#include "booking/BookingPages.h"

#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/ZuvanAPI.h"
#include "data/BookMeetingItem.h"
#include "home/HomeCoordinate.h"
#include "home/HomeServices.h"
#include "home/HomeWindows.h"
#include "kit/FlatButton.h"
#include "kit/KeyEquiTextView.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeApiProvider.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <set>
#include <thread>

using nlohmann::json;

namespace {

// Delivers deleteLater() deletions by hand, because processEvents() called outside a running event
// loop can leave them pending, and then handles the other events. One round may post new deletions
// or events, so it runs three times; a longer chain would still be pending on return.
void settleWindows()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A chooser page in its window, with its own database, cache and clock. Members are destroyed in
// reverse order, so the window and page go before the cache and database they use, and the
// temporary directory goes after the database file in it is closed.
struct Chooser {
    testsupport::ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<DBProvider> db;
    std::unique_ptr<AppDataCache> cache;
    std::unique_ptr<BookingWindow> shell;
    // The window's content can be replaced while the fixture lives. A QPointer turns null when the
    // page is deleted, so a test can check for that instead of reading a dead page.
    QPointer<BookTypeController> page;
    int roomPages = 0;

    explicit Chooser(int deviceNum)
    {
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        db = std::make_unique<DBProvider>(dir.filePath(QStringLiteral("book.sqlite")));
        db->createUserTableIfNeeded();
        cache = std::make_unique<AppDataCache>(*db);
        cache->deviceNum = deviceNum;
        auto services = std::make_shared<BookingServices>();
        services->provider = std::make_shared<testsupport::FakeApiProvider>();
        // A plain pointer into this fixture: the cache has to outlive the page that holds these
        // services.
        services->cache = cache.get();
        shell = std::make_unique<BookingWindow>(QStringLiteral("BookTypeWindowController"));
        shell->useBookingLooks();
        page = new BookTypeController(services);
        // Opening the room page is replaced by a count, so a test sees how often it was asked for.
        // The callback captures this, so the fixture must stay where it was built.
        page->toBookRoomPage = [this] { ++roomPages; };
        shell->setContent(page);
        page->reloadTexts();
        shell->resize(375, 667);
        shell->show();
        settleWindows();
    }
    ~Chooser()
    {
        // Closing the window explicitly and settling here lets late deletions run while the clock,
        // cache and database still exist. Left to the member destructors, those deletions would
        // come after the cache was gone.
        shell.reset();
        settleWindows();
    }

    // Clicks at the given seconds from now.
    void clickAt(FlatButton* button, std::initializer_list<double> seconds)
    {
        // The listed times count from the start of the call, while the clock moves by differences:
        // {0, 0.2, 0.4} advances it by 0, 0.2 and 0.2. The times must therefore be in ascending
        // order.
        double at = 0;
        for (double s : seconds) {
            clock.advanceSeconds(s - at);
            at = s;
            button->click();
        }
        // Another second passes after the last click, so that timing started by the clicks has run
        // out before the test checks the result, and the next clickAt() does not pair with this
        // one.
        clock.advanceSeconds(1.0);
        settleWindows();
    }
};

} // namespace

// With no devices, choosing the room still moves the selection but shows the tip and disables
// Next; going back to the meeting undoes both.
TEST(BookChooser, CardsAndTheNoDeviceTip)
{
    Chooser c(0);
    EXPECT_TRUE(c.page->isSelMeeting);
    EXPECT_TRUE(c.page->btnNext->isEnabled());
    EXPECT_TRUE(c.page->lblTips->isHidden());
    EXPECT_EQ(c.shell->windowTitle(), l10n::text(QStringLiteral("book_check_type")));

    c.clickAt(c.page->btnSelRoom, {0});
    EXPECT_FALSE(c.page->isSelMeeting);
    EXPECT_FALSE(c.page->lblTips->isHidden());
    EXPECT_EQ(c.page->lblTips->text(), l10n::text(QStringLiteral("book_room_no_tips")));
    EXPECT_FALSE(c.page->btnNext->isEnabled());
    // A double click without devices opens nothing.
    c.clickAt(c.page->btnSelRoom, {0, 0.2});
    EXPECT_EQ(c.roomPages, 0);

    c.clickAt(c.page->btnSelMeeting, {0});
    EXPECT_TRUE(c.page->btnNext->isEnabled());
    EXPECT_TRUE(c.page->lblTips->isHidden());
}

// The cases bracket the double-click limit: 0.2 s counts and 0.35 s does not. Three clicks 0.2 s
// apart open the page once, so the third does not form another pair with the second. Each case
// builds a new Chooser, so its count starts at 0.
TEST(BookChooser, DoubleClickTiming)
{
    struct Case {
        const char* name;
        // The array behind each list lives as long as `cases` only because Case is an aggregate
        // initialised in place. With a constructor that copied the list, it would dangle.
        std::initializer_list<double> clicks;
        int roomPages;
    };
    const Case cases[] = {
        {"one click", {0}, 0},
        {"0.35 s apart", {0, 0.35}, 0},
        {"0.2 s apart", {0, 0.2}, 1},
        {"three 0.2 s apart", {0, 0.2, 0.4}, 1},
    };
    for (const Case& k : cases) {
        Chooser c(2);
        c.clickAt(c.page->btnSelRoom, k.clicks);
        EXPECT_EQ(c.roomPages, k.roomPages) << k.name;
        EXPECT_FALSE(c.page->isSelMeeting) << k.name;
    }
}

// Next swaps the page inside the same window, so title and content change while the size stays 375
// by 667.
TEST(BookChooser, NextOnTheCloudMeetingPutsTheFormInTheWindow)
{
    Chooser c(0);
    c.clickAt(c.page->btnNext, {0});
    // The pointer has cleared itself, which shows that the chooser page was deleted and not merely
    // hidden behind the form.
    ASSERT_FALSE(c.page);
    auto* form = qobject_cast<BookMeetingController*>(c.shell->content());
    ASSERT_TRUE(form);
    EXPECT_EQ(c.shell->windowTitle(), l10n::text(QStringLiteral("book_cloud_meeting")));
    EXPECT_EQ(c.shell->size(), QSize(375, 667));
    EXPECT_EQ(c.shell->minimumSize(), QSize(375, 667));
    // A form reached through the chooser has no item, unlike one opened to edit a booking.
    EXPECT_FALSE(form->item);
    // The booking windows go when a meeting is joined.
    rt::NotificationCenter::defaultCenter().post(kJoinRoomSuccessNotify);
    EXPECT_FALSE(c.shell->isVisible());
}

// With two devices and the room chosen, each effective Next adds one to roomPages. Two Returns one
// second apart add only one, and a Return in the other window adds none.
TEST(BookChooser, ReturnClicksNextOnlyInItsActiveWindow)
{
    Chooser c(2);
    c.page->chooseRoom();
    c.shell->activateWindow();
    QApplication::setActiveWindow(c.shell.get());
    settleWindows();
    QWidget other;
    other.show();
    settleWindows();
    const auto pressReturn = [](QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The key goes to the native window handle, so it takes the path of a real key press
        // through the window instead of landing on a chosen widget. The handle exists only once
        // the widget has been shown.
        QCoreApplication::sendEvent(target->windowHandle(), &press);
        settleWindows();
    };
    QApplication::setActiveWindow(c.shell.get());
    pressReturn(c.shell.get());
    c.clock.advanceSeconds(1.0);
    pressReturn(c.shell.get());
    EXPECT_EQ(c.roomPages, 1);
    c.clock.advanceSeconds(1.5);
    QApplication::setActiveWindow(&other);
    pressReturn(&other);
    EXPECT_EQ(c.roomPages, 1);
}

// Two copies 0.3 s apart give one toast and one closing. The window is still open 1.9 s after the
// first click and gone at 2.1 s.
TEST(BookInvite, CopiesWithoutTheOuterLineBreaksAndCloses)
{
    testsupport::ManualClock clock;
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    BookingWindow shell(QStringLiteral("BookInviteWindowController"));
    auto* page = new BookInviteController();
    QStringList toasts;
    page->toast = [&](QWidget*, const QString& key) { toasts << key; };
    shell.setContent(page);
    // The tags must reach both the view and the clipboard as typed, which would fail if the text
    // were read as rich text. Only the first and last line breaks are dropped on copying; the
    // inner one stays.
    const QString text = QStringLiteral("\nMeeting: <b>Weekly</b>\nNumber: 600 100\n");
    page->setText(QStringLiteral("\nold\n"));
    page->setText(text);
    shell.show();
    settleWindows();
    EXPECT_EQ(page->txtView->toPlainText(), text);
    EXPECT_GE(page->btnCopy->width(), BookInviteController::minimumCopyWidth);

    page->btnCopy->click();
    clock.advanceSeconds(0.3);
    page->btnCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Meeting: <b>Weekly</b>\nNumber: 600 100"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("invite_copy_success")});
    clock.advanceSeconds(1.6);
    EXPECT_TRUE(shell.isVisible());
    clock.advanceSeconds(0.2);
    EXPECT_FALSE(shell.isVisible());
    // No timer may be left on the clock, as it could fire after the page is gone.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(DownloadFolder, OneValueForRacingFirstReads)
{
    std::set<const QString*> addresses;
    std::mutex mutex;
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            // The folder is read before the lock is taken. Inside it, the mutex would serialise
            // the two first reads and there would be no race to test.
            const QString& folder = ZuvanAPI::downloadFolder();
            std::lock_guard lock(mutex);
            addresses.insert(&folder);
        });
    for (auto& t : readers)
        t.join();
    // The set holds addresses, so a size of 1 means both threads were given the same object and
    // not just equal strings. The joins above make it readable without the lock.
    EXPECT_EQ(addresses.size(), 1u);
    EXPECT_FALSE((*addresses.begin())->isEmpty());
}

TEST(BookingFromHome, ChooserFormAndInvitationThroughTheCoordinator)
{
    testsupport::ManualClock clock;
    // A fixed time keeps the form's dates independent of the day the test runs, and puts the
    // booking edited below, on 10 March, in the future.
    clock.setWallTime(QDateTime(QDate(2026, 3, 9), QTime(10, 10)));
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    QTemporaryDir dir;
    DBProvider db(dir.filePath(QStringLiteral("home.sqlite")));
    db.createUserTableIfNeeded();
    AppDataCache cache(db);
    auto api = std::make_shared<testsupport::FakeApiProvider>();
    auto services = std::make_shared<HomeServices>();
    services->provider = api;
    services->cache = &cache;
    bindBookingPages(*services);
    auto coordinator = HomeCoordinate::make(services);

    coordinator->toBookTypePage();
    settleWindows();
    ASSERT_TRUE(coordinator->bookTypeWinVC);
    BookingWindow* shell = coordinator->bookTypeWinVC.get();
    auto* chooser = qobject_cast<BookTypeController*>(shell->content());
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(shell->isVisible());
    EXPECT_EQ(shell->windowTitle(), l10n::text(QStringLiteral("book_check_type")));
    EXPECT_FALSE(shell->windowFlags() & Qt::WindowMinimizeButtonHint);
    chooser->btnNext->click();
    settleWindows();
    auto* form = qobject_cast<BookMeetingController*>(shell->content());
    ASSERT_TRUE(form);
    QStringList booked;
    QObject context;
    rt::NotificationCenter::defaultCenter().observe(k_Book_Meeting_Success_Notify_Name, &context,
                                                    [&](const rt::Notification& n) {
                                                        booked << n.userInfo.value(QStringLiteral("bookId")).toString();
                                                    });
    form->txtSubject->setText(QStringLiteral("Plan"));
    form->btnFinish->click();
    // The fake provider holds the request until it is answered here; the id 77 in the reply then
    // has to come back in the success notification.
    ASSERT_TRUE(api->answer(QStringLiteral("bookMeeting"), json{{"code", 200}, {"data", {{"bookId", "77"}}}}));
    settleWindows();
    EXPECT_EQ(booked, QStringList{QStringLiteral("77")});
    EXPECT_FALSE(shell->isVisible());

    // Editing opens the form in the same window, filled from the booking.
    auto item = std::make_shared<BookMeetingItem>();
    item->type = QStringLiteral("0");
    item->bookId = QStringLiteral("77");
    item->roomSubject = QStringLiteral("Plan");
    item->startT = QStringLiteral("202603101400");
    item->endT = QStringLiteral("202603101500");
    // The strings are year, month, day, hour and minute, so this booking runs from 14:00 to 15:00
    // on 10 March 2026. resolveDates() comes after both are set.
    item->resolveDates();
    coordinator->toBookMeetingPage(item);
    settleWindows();
    auto* edit = qobject_cast<BookMeetingController*>(coordinator->bookTypeWinVC->content());
    ASSERT_TRUE(edit);
    // Compares shared pointers: the form must hold this very item, not an equal one.
    EXPECT_EQ(edit->item, item);
    EXPECT_EQ(coordinator->bookTypeWinVC->windowTitle(), l10n::text(QStringLiteral("book_meeting_edit_title")));

    // One invitation page, its text replaced at the next opening.
    coordinator->toBookInvitePage(QStringLiteral("\none\n"));
    // If the second opening had deleted this page, the QPointer would be null and the comparison
    // below would fail, so equality proves that the page was reused.
    QPointer<QWidget> invite = coordinator->bookDetailVC;
    coordinator->toBookInvitePage(QStringLiteral("\ntwo\n"));
    settleWindows();
    auto* page = qobject_cast<BookInviteController*>(coordinator->bookDetailVC.data());
    ASSERT_TRUE(page);
    EXPECT_EQ(page, invite.data());
    EXPECT_EQ(page->text(), QStringLiteral("\ntwo\n"));
    EXPECT_EQ(coordinator->bookDetailWinVC->windowTitle(), l10n::text(QStringLiteral("book_meeting_detail")));
    EXPECT_EQ(coordinator->bookDetailWinVC->size(), QSize(500, 360));

    // Log-out closes the booking windows.
    rt::NotificationCenter::defaultCenter().post(k_Logout_Notify_Name);
    EXPECT_FALSE(coordinator->bookTypeWinVC->isVisible());
    EXPECT_FALSE(coordinator->bookDetailWinVC->isVisible());
    // The coordinator goes first and the settling follows, so that its windows' late deletions run
    // before the cache, database and clock leave scope.
    coordinator.reset();
    settleWindows();
}

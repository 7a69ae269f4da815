/*
 * Fills the page-making slots of HomeServices with functions that build and set up the booking
 * pages. None of the functions captures `s`: those that need services get a HomeServices at each
 * call and copy what the page needs through bookingServices(). Pages are made without a parent
 * here, so the caller has to place and own them.
 */
#include "booking/BookingPages.h"

#include "booking/BookInviteController.h"
#include "booking/BookMeetingController.h"
#include "booking/BookRoomConfirmController.h"
#include "booking/BookRoomController.h"
#include "booking/BookTypeController.h"

#include "home/HomeServices.h"

#include <QPointer>

namespace {

// Every call makes a new object, so a page keeps the values of the moment it was built and does
// not follow later changes to `home`. `cache` and `alerts` are plain pointers and must outlive the
// pages.
BookingServicesPtr bookingServices(const HomeServices& home)
{
    auto made = std::make_shared<BookingServices>();
    made->provider = home.provider;
    made->cache = home.cache;
    made->alerts = home.alerts;
    made->screenSize = home.screenSize;
    return made;
}

} // namespace

void bindBookingPages(HomeServices& s)
{
    s.makeBookTypePage = [](const HomeServices& home, std::function<void()> toBookRoomPage) -> QWidget* {
        auto* page = new BookTypeController(bookingServices(home));
        page->toBookRoomPage = std::move(toBookRoomPage);
        return page;
    };
    s.makeBookMeetingPage = [](const HomeServices& home, const std::shared_ptr<BookMeetingItem>& item) -> QWidget* {
        auto* page = new BookMeetingController(bookingServices(home));
        page->loadItem(item);
        return page;
    };
    s.makeBookRoomWindow = [] {
        return std::unique_ptr<BookingWindow>(new BookRoomWindowController());
    };
    s.makeBookRoomPage = [](const HomeServices& home, BookRoomConfirm confirm) {
        auto* page = new BookRoomController(bookingServices(home));
        page->confirmCallback = std::move(confirm);
        // The returned reload function may be kept longer than the page; once the page is deleted,
        // it does nothing.
        QPointer<BookRoomController> weak(page);
        return BookRoomPage{page, [weak] {
                                if (weak)
                                    weak->loadDeviceGroups();
                            }};
    };
    s.makeBookRoomConfirmPage = [](const HomeServices& home, const BookRoomConfirmController::Groups& deviceGroups,
                                   const std::shared_ptr<DeviceSchedule>& schedule, const QDateTime& startDate,
                                   const QDateTime& endDate, std::function<void()> back) -> QWidget* {
        auto* page = new BookRoomConfirmController(bookingServices(home));
        page->configure(deviceGroups, schedule, startDate, endDate, std::move(back));
        return page;
    };
    s.makeBookRoomEditPage = [](const HomeServices& home, const std::shared_ptr<BookMeetingItem>& item) -> QWidget* {
        // The same page class as for a new confirmation, but filled by setEditItem() instead of
        // configure().
        auto* page = new BookRoomConfirmController(bookingServices(home));
        page->setEditItem(item);
        return page;
    };
    s.showBookInvitePage = [](QWidget* existing, const QString& text) -> QWidget* {
        // Null and a widget of another class both give null here, and a new page is made.
        // Otherwise the same page returns with its text replaced.
        auto* page = qobject_cast<BookInviteController*>(existing);
        if (!page)
            page = new BookInviteController();
        page->setText(text);
        return page;
    };
}

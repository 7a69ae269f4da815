// The room booking page and its rows: the slot grid and its bookings, the
// choice of a span with the mouse, the page's reply handling, filters, day
// change, geometry, and the way from the chooser to the confirmation step.

#include "booking/BookRoomConfirmController.h"
#include "booking/BookRoomController.h"
#include "booking/BookRoomView.h"
#include "booking/BookTypeController.h"
#include "booking/BookingPages.h"
#include "booking/RoomSlots.h"

#include "core/Settings.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "data/DeviceSchedule.h"
#include "data/RoomDeviceGroups.h"
#include "home/HomeCoordinate.h"
#include "home/HomeServices.h"
#include "kit/BubbleView.h"
#include "kit/ConfirmPopView.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/StartPopView.h"
#include "kit/TextField.h"
#include "kit/TrackView.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeApiProvider.h"
#include "support/ManualClock.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using nlohmann::json;
using room_slots::SlotChooser;

namespace {

// Checks the half-hour grid from 07:00 to 23:00 in layers: the slot functions first, then one row
// driven by mouse events in a shown window, then a page with a scripted API, and last the
// coordinator that opens it. Bookings become slot indices, clicks move a chooser over them, and a
// confirmed span reaches the host as two date-times. The widget tests pin the time zone and use a
// manual clock, so kDay can be a fixed date. Pop-ups and pages go through posted events, so
// settleRoom usually stands between an action and its checks.
const QDate kDay(2026, 3, 9);

// Brings the widgets to rest after an action. Call it before looking at anything that is closed or
// deleted through deleteLater.
void settleRoom()
{
    // processEvents alone does not deliver deferred deletes posted at this loop level, so they are
    // sent by hand. Three rounds let events posted by one round be handled in the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Times are text as yyyyMMddHHmm. The zone fields say Tokyo while the widget tests run in
// Asia/Shanghai, yet the expected slots follow the digits: 202603091000 is slot 6, the one at
// 10:00. A shift by the zone would fail these tests.
json bookedSpan(const char* start, const char* end)
{
    return json{{"startTime", start}, {"endTime", end}, {"scheduleNumber", "1"}, {"scheduleName", "s"},
                {"timeZone", "GMT+09:00"}, {"timeZoneId", "Asia/Tokyo"}};
}

json roomJson(const char* id, const char* name, json bookings = json::array())
{
    return json{{"deviceId", id}, {"deviceName", name}, {"joinPsw", ""}, {"timeZones", std::move(bookings)}};
}

// Every group gets the same groupId, so the tests tell groups apart by name and by their place in
// the tree, not by id.
json groupJson(const char* name, json rooms, json children = json::array())
{
    return json{{"groupId", 1}, {"groupName", name}, {"children", std::move(children)},
                {"deviceSchedules", std::move(rooms)}};
}

std::shared_ptr<DeviceSchedule> roomOf(json value)
{
    return DeviceSchedule::decode(value);
}

// Runs bookedSlots for one room on kDay. The default of -1 for expired means that no slot is past.
std::vector<int> bookedOf(std::initializer_list<json> bookings, int expired = -1)
{
    // Started as an array, since a default json is null and would stay null when there are no
    // bookings.
    json list = json::array();
    for (const json& b : bookings)
        list.push_back(b);
    return room_slots::bookedSlots(*roomOf(roomJson("1", "r", list)), kDay, expired);
}

// The colour of a slot under the hover preview. QColor compares alpha too, so coloured() can tell
// a previewed slot from a booked or chosen one.
QColor previewColor()
{
    QColor c = BookRoomView::kBookedColor;
    c.setAlphaF(BookRoomView::kPreviewAlpha);
    return c;
}

QPoint centreOf(QWidget* window, QWidget* view)
{
    return view->mapTo(window, view->rect().center());
}

// Sends the move to the native window at the view's mapped centre, so Qt itself finds the widget
// under the pointer. The window must have been shown, because windowHandle() is null before that.
void hoverOver(QWidget* window, QWidget* view)
{
    QTest::mouseMove(window->windowHandle(), centreOf(window, view));
    settleRoom();
}

// Goes through the window as hoverOver does, so a pop-up lying over the slot would take the click
// instead of it.
void clickOn(QWidget* window, QWidget* view)
{
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centreOf(window, view));
    settleRoom();
}

} // namespace

// Slot k starts at 07:00 plus k half-hours: 9:30 is (9 - 7) * 2 + 1 = 5. The index is not cut off
// at the last slot, 31, so 23:30 gives 33.
TEST(RoomSlots, IndexDatesAndPastCount)
{
    EXPECT_EQ(room_slots::slotIndex(7, 0), 0);
    EXPECT_EQ(room_slots::slotIndex(9, 30), 5);
    EXPECT_EQ(room_slots::slotIndex(22, 59), 31);
    EXPECT_EQ(room_slots::slotIndex(23, 30), 33);
    const auto [s5, e5] = room_slots::slotDates(kDay, 5);
    EXPECT_EQ(s5, QDateTime(kDay, QTime(9, 30)));
    EXPECT_EQ(e5, QDateTime(kDay, QTime(10, 0)));
    const auto [s31, e31] = room_slots::slotDates(kDay, 31);
    EXPECT_EQ(s31, QDateTime(kDay, QTime(22, 30)));
    EXPECT_EQ(e31, QDateTime(kDay, QTime(23, 0)));

    // The past count includes the slot in progress: 10:40 lies in slot 7, so slots 0 to 7 make 8.
    // Before 07:00 it is -1 rather than 0, and from 22:30 on it stays at 32, the whole grid.
    struct Case {
        QTime now;
        int expected;
    };
    const Case cases[] = {{QTime(6, 59), -1}, {QTime(7, 0), 1},   {QTime(7, 10), 1},  {QTime(7, 40), 2},
                          {QTime(10, 40), 8}, {QTime(12, 30), 12}, {QTime(22, 30), 32}, {QTime(23, 10), 32},
                          {QTime(23, 45), 32}};
    for (const Case& c : cases)
        EXPECT_EQ(room_slots::expireIdx(kDay, QDateTime(kDay, c.now)), c.expected) << c.now.toString().toStdString();
    // Another day has nothing past, whatever the hour.
    EXPECT_EQ(room_slots::expireIdx(kDay.addDays(1), QDateTime(kDay, QTime(15, 0))), -1);
}

TEST(RoomSlots, BookedSlotsOfTheDay)
{
    using V = std::vector<int>;
    // Overlapping bookings are not merged: 9:00-10:00 gives 4 and 5, 9:30-11:00 gives 5, 6 and 7,
    // so slot 5 comes twice. Code reading the list must bear duplicates.
    EXPECT_EQ(bookedOf({bookedSpan("202603090900", "202603091000"), bookedSpan("202603090930", "202603091100")}),
              (V{4, 5, 5, 6, 7}));
    // Only slots the booking fills count. The quarter hour after 10:00 does not mark slot 6, and
    // 9:05-9:25 in the next check fills no slot at all.
    EXPECT_EQ(bookedOf({bookedSpan("202603090900", "202603091015")}), (V{4, 5}));
    EXPECT_EQ(bookedOf({bookedSpan("202603090905", "202603090925")}), V{});
    // Another day, a start before 07:00, text that is no time.
    EXPECT_EQ(bookedOf({bookedSpan("202603100900", "202603101000")}), V{});
    // A start before 07:00 drops the whole booking, even the hour from 07:00 to 08:00 that lies on
    // the grid.
    EXPECT_EQ(bookedOf({bookedSpan("202603090630", "202603090800")}), V{});
    // Unreadable text costs only its own booking; the one after it still marks slot 14.
    EXPECT_EQ(bookedOf({bookedSpan("soon", "202603091000"), bookedSpan("202603091400", "202603091430")}), (V{14}));
    // Past 23:00 the indices stay for the crossing test.
    EXPECT_EQ(bookedOf({bookedSpan("202603092200", "202603092330")}), (V{30, 31, 32}));
    // A booking over before the first slot still to come marks nothing.
    EXPECT_EQ(bookedOf({bookedSpan("202603090900", "202603091000")}, 6), V{});
    // With 5 slots past, slot 5 of this booking is still to come, so the booking is kept whole,
    // past slot 4 included. With 6 past, above, both its slots are over.
    EXPECT_EQ(bookedOf({bookedSpan("202603090900", "202603091000")}, 5), (V{4, 5}));
}

// Walks the chooser through its states: firstIdx and secondIdx are -1 when idle, a first click
// sets firstIdx, a second sets secondIdx. An ignored click must leave both as they were.
TEST(RoomSlots, ChooserStates)
{
    SlotChooser c;
    // A count, not an index: 2 means slots 0 and 1 are past and slot 2 is the first that can be
    // chosen.
    c.expireIdx = 2;
    c.orderedIdx = {6};
    EXPECT_EQ(c.click(1), SlotChooser::Click::ignored); // past
    EXPECT_EQ(c.click(6), SlotChooser::Click::ignored); // booked
    EXPECT_EQ(c.click(3), SlotChooser::Click::started);
    // Slot 10 is free itself, but the span 3 to 10 would run over booked slot 6. Preview and click
    // apply the same rule.
    EXPECT_FALSE(c.canPreview(10));
    EXPECT_EQ(c.click(10), SlotChooser::Click::ignored); // across the booking
    EXPECT_EQ(c.firstIdx, 3);
    EXPECT_EQ(c.secondIdx, -1);
    EXPECT_EQ(c.click(5), SlotChooser::Click::fixed);
    EXPECT_EQ(c.secondIdx, 5);
    // A fixed span and a new click: a new start.
    EXPECT_EQ(c.click(12), SlotChooser::Click::started);
    EXPECT_EQ(c.firstIdx, 12);
    EXPECT_EQ(c.secondIdx, -1);
    // The same slot as first and second is a valid span of one slot.
    EXPECT_EQ(c.click(12), SlotChooser::Click::fixed);
    EXPECT_EQ(c.secondIdx, 12);
}

// Selection 0 lists each group's own rooms and those of its direct children. Selections from 1 on
// count the children of the first group only. Deeper groups are left out at any selection, so
// "Grandchild" is not found even by search.
TEST(RoomSlots, FilteredSchedules)
{
    const json reply = json::array({
        groupJson("A", json::array({roomJson("100", "Lobby")}),
              json::array({groupJson("A1", json::array({roomJson("101", "Board Room"), roomJson("300", "Shared")}),
                                 json::array({groupJson("deep", json::array({roomJson("999", "Grandchild")}))})),
                           groupJson("A2", json::array({roomJson("102", "Studio")}))})),
        groupJson("B", json::array({roomJson("200", "Cellar")}),
              json::array({groupJson("B1", json::array({roomJson("300", "Shared")}))})),
    });
    std::vector<std::shared_ptr<RoomDeviceGroups>> groups;
    for (const json& g : reply)
        groups.push_back(RoomDeviceGroups::decode(g));

    struct Case {
        int sel;
        const char* search;
        QStringList rows; // "number/group"
    };
    // Search ignores case and looks at name and number alike: "30" finds room 300 by its number.
    // That room sits in two groups and is listed once for each, with duplicates kept.
    const Case cases[] = {
        {0, "", {"100/A", "101/A1", "300/A1", "102/A2", "200/B", "300/B1"}},
        {1, "", {"101/A1", "300/A1"}},
        {2, "", {"102/A2"}},
        {3, "", {}}, // B1 is the first child of the second group: never an item
        {0, "bOaRd", {"101/A1"}},
        {0, "30", {"300/A1", "300/B1"}},
        {0, "grandchild", {}},
    };
    for (const Case& c : cases) {
        QStringList rows;
        for (const auto& r : room_slots::filteredSchedules(groups, c.sel, QString::fromLatin1(c.search)))
            rows << r->deviceId + QLatin1Char('/') + r->groupName;
        EXPECT_EQ(rows, c.rows) << c.sel << " " << c.search;
    }
}

namespace {

// One row in a window, its host recording what the row asks.
struct RowFixture : BookRoomProtocol {
    // Placeholder
    testsupport::ScopedTimeZone zone{"Asia/Shanghai"};
    testsupport::ManualClock clock;
    QWidget window;
    QWidget* doc = nullptr;
    BookRoomView* row = nullptr;
    std::vector<std::pair<QDateTime, QDateTime>> confirmed;
    int resets = 0;

    explicit RowFixture(int expired, json bookings = json::array())
    {
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        clock.setWallTime(QDateTime(kDay, QTime(8, 0)));
        window.resize(960, 400);
        doc = new QWidget(&window);
        doc->setGeometry(window.rect());
        row = new BookRoomView(doc);
        row->setGeometry(34, 190, 892, 137);
        row->setup(kDay, expired);
        row->configure(roomOf(roomJson("8001", "Board Room", std::move(bookings))), this);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~RowFixture() { settleRoom(); }

    void confirmBook(const std::shared_ptr<DeviceSchedule>&, const QDateTime& s, const QDateTime& e) override
    {
        confirmed.emplace_back(s, e);
        row->clearChoice();
    }
    void resetOtherRows(const std::shared_ptr<DeviceSchedule>&) override { ++resets; }

    QWidget* slot(int k) const { return row->slotViews()[std::size_t(k)]; }
    void clickSlot(int k) { clickOn(&window, slot(k)); }
    void hoverSlot(int k) { hoverOver(&window, slot(k)); }
    std::vector<int> coloured(const QColor& color) const
    {
        std::vector<int> out;
        for (int k = 0; k < room_slots::kSlotCount; ++k)
            if (row->slotColor(k) == color)
                out.push_back(k);
        return out;
    }
};

std::vector<int> slotRange(int from, int to)
{
    std::vector<int> out;
    for (int k = from; k <= to; ++k)
        out.push_back(k);
    return out;
}

} // namespace

TEST(BookRoomRow, PastAndBookedSlotsAndTheirTips)
{
    RowFixture f(8, json::array({bookedSpan("202603090900", "202603091000"), bookedSpan("202603090930", "202603091100"),
                                 bookedSpan("202603091400", "202603091500")}));
    EXPECT_EQ(f.coloured(BookRoomView::kPastColor), slotRange(0, 7));
    EXPECT_EQ(f.coloured(BookRoomView::kBookedColor), slotRange(14, 15));
    EXPECT_EQ(f.row->chooser.orderedIdx, (std::vector<int>{14, 15}));

    f.clickSlot(3);
    f.clickSlot(14);
    EXPECT_EQ(f.row->chooser.firstIdx, -1);
    EXPECT_FALSE(f.row->bubbleView);

    f.hoverSlot(14);
    ASSERT_TRUE(f.row->lblTips->isVisible());
    EXPECT_EQ(f.row->lblTips->text(), l10n::text(QStringLiteral("ordered_tips")));
    const QRect slot14 = f.slot(14)->geometry();
    EXPECT_LE(std::abs(f.row->lblTips->geometry().center().x() - slot14.center().x()), 1);
    EXPECT_EQ(f.row->lblTips->geometry().bottom(), f.row->lblNum->geometry().bottom() + 4);
    f.hoverSlot(20);
    EXPECT_FALSE(f.row->lblTips->isVisible());
    f.hoverSlot(2);
    EXPECT_EQ(f.row->lblTips->text(), l10n::text(QStringLiteral("expired_tips")));

    // Another day: nothing past, that day's bookings only.
    f.row->refresh(kDay.addDays(1), -1);
    EXPECT_TRUE(f.coloured(BookRoomView::kPastColor).empty());
    EXPECT_TRUE(f.coloured(BookRoomView::kBookedColor).empty());
}

TEST(BookRoomRow, ChoosingASpanWithTheMouse)
{
    RowFixture f(-1, json::array({bookedSpan("202603091000", "202603091030")})); // slot 6 booked

    // Across the booking: the second click and the preview are refused.
    f.clickSlot(3);
    ASSERT_TRUE(f.row->startView);
    EXPECT_EQ(f.resets, 1);
    f.hoverSlot(5);
    EXPECT_EQ(f.coloured(previewColor()), slotRange(4, 5));
    f.hoverSlot(10);
    EXPECT_EQ(f.coloured(previewColor()), slotRange(4, 5));
    f.clickSlot(10);
    EXPECT_EQ(f.row->chooser.secondIdx, -1);
    EXPECT_TRUE(f.row->startView);

    // Cancel: idle and white again.
    f.row->startView->btnCancel()->click();
    settleRoom();
    EXPECT_EQ(f.row->chooser.firstIdx, -1);
    EXPECT_FALSE(f.row->bubbleView);
    EXPECT_EQ(f.coloured(BookRoomView::kBookedColor), std::vector<int>{6});

    // Backwards from slot 10 to slot 7: previewed, then fixed, confirmed as one span.
    f.clickSlot(10);
    f.hoverSlot(7);
    EXPECT_EQ(f.coloured(previewColor()), slotRange(7, 9));
    EXPECT_EQ(f.row->slotColor(10), BookRoomView::kBookedColor);
    f.clickSlot(7);
    EXPECT_EQ(f.coloured(BookRoomView::kBookedColor), (std::vector<int>{6, 7, 8, 9, 10}));
    ASSERT_TRUE(f.row->confirmView);
    EXPECT_FALSE(f.row->startView);
    // The pop-up sits over the second slot, 4 above it.
    const QRect slot7 = QRect(f.slot(7)->mapTo(f.doc, QPoint()), f.slot(7)->size());
    EXPECT_EQ(f.row->bubbleView->geometry().bottom() + 1, slot7.top() - 4);
    EXPECT_LE(std::abs(f.row->bubbleView->geometry().center().x() - slot7.center().x()), 1);
    EXPECT_EQ(f.row->bubbleView->size(), QSize(165, 89));
    f.row->confirmView->btnConfirm()->click();
    settleRoom();
    ASSERT_EQ(f.confirmed.size(), 1u);
    EXPECT_EQ(f.confirmed[0].first, QDateTime(kDay, QTime(10, 30)));
    EXPECT_EQ(f.confirmed[0].second, QDateTime(kDay, QTime(12, 30)));

    // The same slot twice: half an hour.
    f.clickSlot(4);
    f.clickSlot(4);
    ASSERT_TRUE(f.row->confirmView);
    f.row->confirmView->btnConfirm()->click();
    settleRoom();
    ASSERT_EQ(f.confirmed.size(), 2u);
    EXPECT_EQ(f.confirmed[1], std::make_pair(QDateTime(kDay, QTime(9, 0)), QDateTime(kDay, QTime(9, 30))));

    // The start pop-up's own confirm books the first slot alone, whatever the preview.
    f.clickSlot(12);
    f.hoverSlot(15);
    ASSERT_TRUE(f.row->startView);
    EXPECT_EQ(f.row->bubbleView->size(), QSize(165, 120));
    f.row->startView->btnConfirm()->click();
    settleRoom();
    ASSERT_EQ(f.confirmed.size(), 3u);
    EXPECT_EQ(f.confirmed[2], std::make_pair(QDateTime(kDay, QTime(13, 0)), QDateTime(kDay, QTime(13, 30))));
}

TEST(BookRoomRow, AfternoonRowPaintsPastSlotsGrey)
{
    RowFixture f(room_slots::expireIdx(kDay, QDateTime(kDay, QTime(15, 10))),
                 json::array({bookedSpan("202603091800", "202603091900")}));
    const QImage image = f.row->grab().toImage();
    const auto pixel = [&](int k) {
        return image.pixelColor(f.slot(k)->geometry().center() * image.devicePixelRatio());
    };
    EXPECT_EQ(pixel(0), BookRoomView::kPastColor);
    EXPECT_EQ(pixel(16), BookRoomView::kPastColor); // 15:00-15:30, in progress
    EXPECT_EQ(pixel(17), QColor(Qt::white));
    EXPECT_EQ(pixel(22), BookRoomView::kBookedColor);
}

namespace {

struct RoomOwnNumber {
    explicit RoomOwnNumber(const std::optional<QString>& number) { Settings::setOwnNumber(number); }
    ~RoomOwnNumber() { Settings::setOwnNumber(std::nullopt); }
};

json companyReply()
{
    return json{{"status", true},
                {"data",
                 {{"deviceGroups",
                   json::array({groupJson("HQ", json::array({roomJson("100", "Lobby")}),
                                      json::array({groupJson("Floor 1", json::array({roomJson("101", "Board Room")})),
                                                   groupJson("Floor 2", json::array({roomJson("102", "Studio")}))}))})}}}};
}

struct PageFixture {
    testsupport::ScopedTimeZone zone{"Asia/Shanghai"};
    testsupport::ManualClock clock;
    RoomOwnNumber own;
    std::shared_ptr<testsupport::FakeApiProvider> api = std::make_shared<testsupport::FakeApiProvider>();
    testsupport::FakeAlertPresenter alerts;
    std::unique_ptr<BookRoomWindowController> window = std::make_unique<BookRoomWindowController>();
    QPointer<BookRoomController> page;
    QStringList toasts;
    struct Confirmed {
        std::size_t groups;
        QString deviceId;
        QDateTime start, end;
    };
    std::vector<Confirmed> confirmed;

    explicit PageFixture(std::optional<QString> number = QStringLiteral("8001234")) : own(number)
    {
        l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
        clock.setWallTime(QDateTime(kDay, QTime(10, 40)));
        auto services = std::make_shared<BookingServices>();
        services->provider = api;
        services->alerts = &alerts;
        page = new BookRoomController(services);
        page->toast = [this](QWidget*, const QString& key) { toasts << key; };
        page->confirmCallback = [this](const BookRoomController::Groups& groups,
                                       const std::shared_ptr<DeviceSchedule>& room, const QDateTime& s,
                                       const QDateTime& e) {
            confirmed.push_back({groups.size(), room ? room->deviceId : QString(), s, e});
        };
        window->setContent(page);
        window->resize(960, 620);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settleRoom();
    }
    ~PageFixture()
    {
        window.reset();
        settleRoom();
    }

    void load(const std::optional<json>& reply)
    {
        page->loadDeviceGroups();
        if (reply)
            api->answer(QStringLiteral("getBookRoomGroups"), *reply);
        else
            api->fail(QStringLiteral("getBookRoomGroups"));
        settleRoom();
    }
    QStringList rows() const
    {
        QStringList out;
        for (const auto& row : page->deviceViewList)
            out << row->lblNum->text() + QLatin1Char('/') + row->lblGroup->text();
        return out;
    }
};

} // namespace

TEST(BookRoomPage, RepliesAndTheProgressAlert)
{
    struct Case {
        const char* name;
        std::optional<json> reply; // nothing: a transport failure
        QStringList rows;
        const char* toast;
        bool closes;
        int menuItems; // -1: no menu
    };
    const json badGroup = json{{"status", true}, {"data", {{"deviceGroups", json::array({json{{"groupName", 5}}})}}}};
    const Case cases[] = {
        {"company", companyReply(), {"100/HQ", "101/Floor 1", "102/Floor 2"}, nullptr, false, 3},
        {"no company", json{{"status", false}, {"code", 4107}}, {}, "no_company_tips", true, -1},
        {"code as text", json{{"status", false}, {"code", "4107"}}, {}, "req_error", true, -1},
        {"refused with a reason", json{{"status", false}, {"code", 403}, {"msg", "Booking is off"}}, {}, "Booking is off", true, -1},
        {"status as text", json{{"status", "true"}, {"code", 4107}}, {}, "no_company_tips", true, -1},
        {"no data", json{{"status", true}}, {}, nullptr, false, 1},
        {"decode error", badGroup, {}, nullptr, true, -1},
        {"not an object", json::array({1, 2}), {}, nullptr, false, -1},
        // Said, so that the empty list does not read as a company without rooms.
        {"transport failure", std::nullopt, {}, "network_exception", false, 1},
    };
    for (const Case& c : cases) {
        PageFixture f;
        f.load(c.reply);
        EXPECT_EQ(f.alerts.calls().value(0), QStringLiteral("progress")) << c.name;
        EXPECT_FALSE(f.alerts.progressShowing()) << c.name;
        EXPECT_EQ(f.api->requestNames(), QStringList{QStringLiteral("getBookRoomGroups")}) << c.name;
        EXPECT_EQ(f.rows(), c.rows) << c.name;
        EXPECT_EQ(f.toasts, c.toast ? QStringList{QLatin1String(c.toast)} : QStringList()) << c.name;
        EXPECT_EQ(f.page->groupMenu ? f.page->groupMenu->numberOfItems() : -1, c.menuItems) << c.name;
        EXPECT_EQ(f.page->imgEmpty->isVisible(), c.rows.isEmpty() && c.menuItems > 0) << c.name;
        f.clock.advanceSeconds(2.9);
        settleRoom();
        EXPECT_TRUE(f.window->isVisible()) << c.name;
        f.clock.advanceSeconds(0.2);
        settleRoom();
        EXPECT_EQ(f.window->isVisible(), !c.closes) << c.name;
    }
}

TEST(BookRoomPage, AlertHiddenWithoutNumberAndWhenThePageGoes)
{
    {
        PageFixture f(std::nullopt);
        f.page->loadDeviceGroups();
        settleRoom();
        EXPECT_TRUE(f.api->requestNames().isEmpty());
        EXPECT_FALSE(f.alerts.progressShowing());
        EXPECT_FALSE(f.page->imgEmpty->isVisible());
    }
    {
        PageFixture f;
        f.page->loadDeviceGroups();
        EXPECT_TRUE(f.alerts.progressShowing());
        f.window->setContent(nullptr);
        settleRoom();
        EXPECT_FALSE(f.page);
        EXPECT_FALSE(f.alerts.progressShowing());
        f.api->answer(QStringLiteral("getBookRoomGroups"), companyReply());
        settleRoom();
    }
}

TEST(BookRoomPage, GroupsSearchAndTheEmptyPlaceholder)
{
    PageFixture f;
    f.load(companyReply());
    EXPECT_EQ(f.page->lblGroup->text(), l10n::text(QStringLiteral("book_full_group")));

    f.page->txtSearch->setText(QStringLiteral("STUDIO"));
    EXPECT_EQ(f.rows(), QStringList{QStringLiteral("102/Floor 2")});
    // A group choice clears the search and lists the whole group.
    f.page->groupMenu->selectItem(1, true);
    settleRoom();
    EXPECT_TRUE(f.page->txtSearch->text().isEmpty());
    EXPECT_EQ(f.page->selGroupIdx, 1);
    EXPECT_EQ(f.page->lblGroup->text(), QStringLiteral("Floor 1"));
    EXPECT_EQ(f.rows(), QStringList{QStringLiteral("101/Floor 1")});
    // A search goes back to all groups first.
    f.page->txtSearch->setText(QStringLiteral("10"));
    EXPECT_EQ(f.page->selGroupIdx, 0);
    EXPECT_EQ(f.page->lblGroup->text(), l10n::text(QStringLiteral("book_full_group")));
    EXPECT_EQ(f.page->groupMenu->selectedId(), f.page->groupMenu->items().front().id());
    EXPECT_EQ(f.rows().size(), 3);

    f.page->txtSearch->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(f.rows().isEmpty());
    EXPECT_TRUE(f.page->imgEmpty->isVisible());
    EXPECT_TRUE(f.page->lblEmpty->isVisible());
    EXPECT_EQ(f.page->docView->height(), f.page->height() - 50);

    // A language change: window title, placeholder and legend at once; the
    // group label keeps its language.
    const QString allEn = f.page->lblGroup->text();
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(f.window->lblTitle->text(), l10n::text(QStringLiteral("book_meeting_room")));
    EXPECT_EQ(f.page->txtSearch->placeholderText(), l10n::text(QStringLiteral("search_book_room_ph")));
    EXPECT_EQ(f.page->lblBooked->text(), l10n::text(QStringLiteral("reserved_tips")));
    EXPECT_EQ(f.page->lblGroup->text(), allEn);
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
}

TEST(BookRoomPage, RowsGeometryDayChangeAndConfirm)
{
    PageFixture f;
    json reply = companyReply();
    reply["data"]["deviceGroups"][0]["deviceSchedules"][0]["timeZones"] =
        json::array({bookedSpan("202603101400", "202603101500")});
    f.load(reply);
    ASSERT_EQ(f.page->deviceViewList.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.page->deviceViewList[std::size_t(i)]->geometry(), QRect(34, 40 + 150 * i, f.page->docView->width() - 68, 137));
    EXPECT_EQ(f.page->docView->height(), std::max(40 + 150 * 3, f.page->height() - 50));
    EXPECT_EQ(f.page->scrollV->verticalScrollBar()->value(), 0);
    // 10:40 today: 8 slots past.
    BookRoomView* a = f.page->deviceViewList[0];
    BookRoomView* b = f.page->deviceViewList[1];
    EXPECT_EQ(a->chooser.expireIdx, 8);

    // A click in row B drops row A's choice.
    clickOn(f.window.get(), a->slotViews()[12]);
    ASSERT_TRUE(a->startView);
    clickOn(f.window.get(), b->slotViews()[20]);
    EXPECT_EQ(a->chooser.firstIdx, -1);
    EXPECT_FALSE(a->bubbleView);
    EXPECT_EQ(a->slotColor(12), QColor(Qt::white));
    EXPECT_EQ(b->chooser.firstIdx, 20);

    // Another day: the rows redraw, nothing is sent, the choice goes.
    f.page->datePicked(kDay.addDays(1));
    EXPECT_EQ(f.api->requestNames().size(), 1);
    EXPECT_EQ(f.page->lblDate->text(), QStringLiteral("2026-03-10"));
    EXPECT_EQ(f.page->deviceViewList[0].data(), a);
    EXPECT_EQ(a->chooser.expireIdx, -1);
    EXPECT_EQ(a->chooser.orderedIdx, (std::vector<int>{14, 15}));
    EXPECT_EQ(b->chooser.firstIdx, -1);
    EXPECT_FALSE(b->bubbleView);

    // Confirm: every row idle, all groups handed on.
    clickOn(f.window.get(), b->slotViews()[2]);
    clickOn(f.window.get(), b->slotViews()[3]);
    ASSERT_TRUE(b->confirmView);
    b->confirmView->btnConfirm()->click();
    settleRoom();
    ASSERT_EQ(f.confirmed.size(), 1u);
    EXPECT_EQ(f.confirmed[0].groups, 1u);
    EXPECT_EQ(f.confirmed[0].deviceId, QStringLiteral("101"));
    EXPECT_EQ(f.confirmed[0].start, QDateTime(kDay.addDays(1), QTime(8, 0)));
    EXPECT_EQ(f.confirmed[0].end, QDateTime(kDay.addDays(1), QTime(9, 0)));
    EXPECT_EQ(b->chooser.firstIdx, -1);
    EXPECT_EQ(b->chooser.secondIdx, -1);
    EXPECT_FALSE(b->bubbleView);
    EXPECT_EQ(b->slotColor(2), QColor(Qt::white));
}

TEST(BookRoomPage, FromTheChooserToTheConfirmationStep)
{
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    testsupport::ManualClock clock;
    clock.setWallTime(QDateTime(kDay, QTime(10, 10)));
    RoomOwnNumber own(QStringLiteral("8001234"));
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    QTemporaryDir dir;
    DBProvider db(dir.filePath(QStringLiteral("home.sqlite")));
    db.createUserTableIfNeeded();
    AppDataCache cache(db);
    cache.deviceNum = 3;
    auto api = std::make_shared<testsupport::FakeApiProvider>();
    testsupport::FakeAlertPresenter alerts;
    auto services = std::make_shared<HomeServices>();
    services->provider = api;
    services->cache = &cache;
    services->alerts = &alerts;
    bindBookingPages(*services);
    auto coordinator = HomeCoordinate::make(services);

    coordinator->toBookTypePage();
    settleRoom();
    auto* chooser = qobject_cast<BookTypeController*>(coordinator->bookTypeWinVC->content());
    ASSERT_TRUE(chooser);
    chooser->chooseRoom();
    chooser->btnNext->click();
    settleRoom();
    EXPECT_FALSE(coordinator->bookTypeWinVC);
    ASSERT_TRUE(coordinator->bookRoomWinVC);
    auto* window = qobject_cast<BookRoomWindowController*>(coordinator->bookRoomWinVC.get());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    auto* page = qobject_cast<BookRoomController*>(window->content());
    ASSERT_TRUE(page);
    ASSERT_TRUE(api->answer(QStringLiteral("getBookRoomGroups"), companyReply()));
    settleRoom();
    EXPECT_FALSE(alerts.progressShowing());
    ASSERT_EQ(page->deviceViewList.size(), 3u);

    BookRoomView* row = page->deviceViewList[2];
    clickOn(window, row->slotViews()[20]);
    ASSERT_TRUE(row->startView);
    row->startView->btnConfirm()->click();
    settleRoom();
    auto* confirm = qobject_cast<BookRoomConfirmController*>(window->content());
    ASSERT_TRUE(confirm);
    ASSERT_EQ(confirm->selDevices.size(), 1u);
    EXPECT_EQ(confirm->selDevices[0]->deviceId, QStringLiteral("102"));
    EXPECT_EQ(confirm->deviceGroups.size(), 1u);
    EXPECT_EQ(confirm->startDate, QDateTime(kDay, QTime(17, 0)));
    EXPECT_EQ(confirm->endDate, QDateTime(kDay, QTime(17, 30)));

    // The window goes on a meeting join.
    rt::NotificationCenter::defaultCenter().post(kJoinRoomSuccessNotify);
    settleRoom();
    EXPECT_FALSE(window->isVisible());
    coordinator.reset();
    settleRoom();
}

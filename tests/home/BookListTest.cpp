// The booked-meeting list of the home page: the row tracker, the list
// model, the cells, the table with its menu, joining, deleting and the
// invitation with its share code.

#include "HomeHarness.h"

#include "home/HomeDateCellView.h"
#include "home/HomeMeetingCellView.h"

#include "core/YoqConfig.h"
#include "kit/FlatButton.h"
#include "kit/HomeRowView.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "support/L10nText.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using home_test::HomeHarness;
using nlohmann::json;

namespace {

using testsupport::tr;

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

std::shared_ptr<BookMeetingItem> booking(const QString& id, std::optional<QDateTime> start,
                                         std::optional<QDateTime> end)
{
    auto item = std::make_shared<BookMeetingItem>();
    item->bookId = id;
    item->roomId = QStringLiteral("123456789");
    item->roomSubject = QStringLiteral("Subject ") + id;
    item->operateType = QStringLiteral("1");
    item->type = QStringLiteral("0");
    item->startDate = start;
    item->displayStartDate = start;
    item->endDate = end;
    item->displayEndDate = end;
    return item;
}

json bookingJson(const char* bookId, const char* startT, const char* endT = "202612152300",
                 const char* timeZoneId = nullptr)
{
    json j = {{"roomSubject", "S"},  {"startT", startT},    {"endT", endT},        {"roomId", "123456789"},
              {"joinPsw", ""},       {"hostPsw", ""},       {"bookId", bookId},    {"type", "0"},
              {"deviceNumbers", ""}, {"operateType", "1"}};
    if (timeZoneId)
        j["timeZoneId"] = timeZoneId;
    return j;
}

json listReply(json items)
{
    return {{"code", 200}, {"data", {{"datas", std::move(items)}}}};
}

QStringList ids(const std::vector<std::shared_ptr<BookMeetingItem>>& list)
{
    QStringList out;
    for (const auto& item : list)
        out << item->bookId;
    return out;
}

} // namespace

// The page on fakes with its list shown at 10:00 on 14 December (local).
struct BookListFixture : ::testing::Test {
    testsupport::ScopedTimeZone zone{"UTC"};
    HomeHarness h;
    HomeViewController* page = nullptr;
    QStringList toasts;

    void SetUp() override
    {
        h.clock.setWallTime(at(14, 10));
        page = h.start();
        page->toast = [this](QWidget*, const QString& key) { toasts << key; };
        h.tabbar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.tabbar.get()));
        // The pointer starts inside the window, away from the list.
        QTest::mouseMove(h.tabbar->windowHandle(), QPoint(3, 3));
        QTest::mouseMove(h.tabbar->windowHandle(), QPoint(4, 4));
    }

    void show(std::vector<std::shared_ptr<BookMeetingItem>> list)
    {
        page->viewModel()->output->meetingList = std::move(list);
        page->viewModel()->output->meetingListSignal.accept(true);
        QCoreApplication::processEvents();
    }

    QStringList rowTexts() const
    {
        QStringList out;
        for (const auto& row : page->dataSource)
            out << (row.isDate() ? QStringLiteral("date ") + row.date->day : row.meeting->bookId);
        return out;
    }

    QPoint rowCentre(int row) const
    {
        const QRect r = page->tableView->visualRect(page->tableView->model()->index(row, 0));
        return page->tableView->viewport()->mapTo(h.tabbar.get(), QPoint(40, r.center().y()));
    }

    void hover(int row) { QTest::mouseMove(h.tabbar->windowHandle(), rowCentre(row)); }
};

// --- Row tracker -------------------------------------------------------------

TEST(HomeRowTracker, EnterNeedsTheListOnTopExitNeedsAnEnterAndDoubleClickSelectsOnce)
{
    QWidget host;
    host.resize(300, 200);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new HomeTableView(&host);
    layout->addWidget(table);
    QStandardItemModel model;
    for (int i = 0; i < 3; ++i) {
        auto* item = new QStandardItem(QStringLiteral("row %1").arg(i));
        item->setSizeHint(QSize(0, 40));
        model.appendRow(item);
    }
    table->setModel(&model);
    QStringList calls;
    auto delegate = std::make_unique<QObject>();
    QPointer<QObject> weakDelegate(delegate.get());
    table->rowViewForRow = [&calls, weakDelegate](int row) {
        auto view = std::make_unique<HomeRowView>(QColor(0xF8, 0xF8, 0xF8), QColor(Qt::transparent));
        view->enterCallback = [&calls, weakDelegate, row](HomeRowView& v) {
            v.setBackgroundColor(v.selBGColor);
            if (weakDelegate)
                calls << QStringLiteral("enter %1").arg(row);
        };
        view->exitCallback = [&calls, weakDelegate, row](HomeRowView& v) {
            v.setBackgroundColor(v.defaultBGColor);
            if (weakDelegate)
                calls << QStringLiteral("exit %1").arg(row);
        };
        view->selCallback = [&calls, weakDelegate, row](bool selected, HomeRowView&) {
            if (weakDelegate)
                calls << QStringLiteral("select %1 %2").arg(row).arg(selected);
        };
        view->rightClickCallback = [&calls, row](QMouseEvent* event, HomeRowView&) {
            calls << QStringLiteral("right %1 %2").arg(row).arg(event ? 1 : 0);
        };
        return view;
    };
    // A widget of the window covers the left part of row 1.
    auto* cover = new QWidget(&host);
    cover->setGeometry(0, 40, 150, 40);
    cover->setAutoFillBackground(true);
    host.show();
    cover->raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QWindow* window = host.windowHandle();

    QTest::mouseMove(window, QPoint(200, 20));
    QTest::mouseMove(window, QPoint(50, 60));   // row 1, under the cover
    QTest::mouseMove(window, QPoint(60, 62));
    QTest::mouseMove(window, QPoint(200, 60));  // row 1, uncovered
    QTest::mouseMove(window, QPoint(200, 100)); // row 2
    EXPECT_EQ(calls, (QStringList{"enter 0", "exit 0", "enter 1", "exit 1", "enter 2"}));

    calls.clear();
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseClick(window, Qt::RightButton, {}, QPoint(200, 20));
    EXPECT_EQ(calls, (QStringList{"select 2 1", "exit 2", "enter 0", "right 0 1"}));

    // Once the delegate is gone its callbacks do nothing; the row's own look still follows.
    calls.clear();
    delegate.reset();
    QTest::mouseMove(window, QPoint(210, 100));
    QTest::mouseMove(window, QPoint(210, 25));
    EXPECT_TRUE(calls.isEmpty());
    ASSERT_TRUE(table->rowView(0, false));
    EXPECT_EQ(table->rowView(0, false)->backgroundColor(), QColor(0xF8, 0xF8, 0xF8));
}

// --- List model --------------------------------------------------------------

TEST(BookListModel, PagesReplaceOrAppendAndTheSortIsStable)
{
    testsupport::ScopedTimeZone zone("UTC");
    HomeHarness h;
    h.start();
    HomeViewModel* m = h.model();
    int signals_ = 0;
    auto sub = m->output->meetingListSignal.subscribe([&signals_](bool) { ++signals_; });
    signals_ = 0;

    h.api->enqueue(QStringLiteral("bookMeetingList"),
                   listReply({bookingJson("a", "202612151000"), bookingJson("b", "202612150900"),
                              bookingJson("c", "202612150900")}));
    m->loadBookMeetingList(1, 50);
    home_test::flushHomeEvents();
    EXPECT_EQ(ids(m->output->meetingList), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(signals_, 1);

    h.api->enqueue(QStringLiteral("bookMeetingList"), listReply(json::array({bookingJson("d", "202612150800")})));
    m->loadBookMeetingList(1, 50);
    home_test::flushHomeEvents();
    EXPECT_EQ(ids(m->output->meetingList), (QStringList{"d"}));

    h.api->enqueue(QStringLiteral("bookMeetingList"), listReply(json::array({bookingJson("e", "202612150700")})));
    m->loadBookMeetingList(2, 50);
    home_test::flushHomeEvents();
    EXPECT_EQ(ids(m->output->meetingList), (QStringList{"e", "d"}));
    EXPECT_EQ(m->pageIndex, 2);

    // An item without a start stays where it is and nothing passes it.
    std::vector<std::shared_ptr<BookMeetingItem>> list = {
        booking("x", at(15, 10), std::nullopt), booking("none", std::nullopt, std::nullopt),
        booking("y", at(15, 9), std::nullopt), booking("z", at(15, 8), std::nullopt)};
    HomeViewModel::sortByStartDate(list);
    EXPECT_EQ(ids(list), (QStringList{"x", "none", "z", "y"}));
}

// A failed or cut read says so: the list the user sees is never taken for
// an empty one.
TEST(BookListModel, RejectedOrMalformedRepliesLeaveTheList)
{
    const struct {
        const char* name;
        json reply;
        bool failure;
        bool unanswered = false; // the request fails instead (cut, refused, timed out)
    } cases[] = {
        {"the request fails", nullptr, true, true},
        {"code as text", {{"code", "200"}, {"data", {{"datas", json::array({bookingJson("n", "202612150900")})}}}}, true},
        {"code 500", {{"code", 500}}, true},
        {"not an object", json::array(), true},
        {"no data", {{"code", 200}}, false},
        {"datas not objects", listReply(json::array({1, 2})), false},
        {"one item fails to decode", listReply({bookingJson("n", "202612150900"), {{"bookId", "broken"}}}), false},
    };
    for (const auto& c : cases) {
        HomeHarness h;
        h.start();
        HomeViewModel* m = h.model();
        m->output->meetingList = {booking("old", at(15, 9), at(15, 10))};
        std::vector<ReqStatus> statuses;
        auto s1 = m->reqStatusSubject.subscribe([&statuses](const ReqStatus& s) { statuses.push_back(s); });
        int signals_ = 0;
        auto s2 = m->output->meetingListSignal.subscribe([&signals_](bool) { ++signals_; });
        signals_ = 0;
        if (c.unanswered)
            h.api->enqueueFailure(QStringLiteral("bookMeetingList"));
        else
            h.api->enqueue(QStringLiteral("bookMeetingList"), c.reply);
        m->loadBookMeetingList(1, 50);
        home_test::flushHomeEvents();
        EXPECT_EQ(ids(m->output->meetingList), QStringList{"old"}) << c.name;
        EXPECT_EQ(signals_, 0) << c.name;
        EXPECT_EQ(statuses.size(), c.failure ? 1u : 0u) << c.name;
        if (c.failure && !statuses.empty()) {
            EXPECT_EQ(statuses[0].kind, ReqStatus::Kind::failure);
            EXPECT_EQ(statuses[0].info, tr(c.unanswered ? "server_no_answer" : "request_failure"));
        }
    }
}

TEST(BookListModel, DeleteShareCodeAndQuitCompany)
{
    HomeHarness h;
    h.start();
    HomeViewModel* m = h.model();
    m->output->meetingList = {booking("a", at(15, 9), at(15, 10)), booking("b", at(15, 9), at(15, 10)),
                              booking("a", at(16, 9), at(16, 10))};
    std::vector<ReqStatus> statuses;
    auto s1 = m->reqStatusSubject.subscribe([&statuses](const ReqStatus& s) { statuses.push_back(s); });

    h.api->enqueue(QStringLiteral("deleteBookMeeting"), json{{"code", 201}});
    m->deleteBookMeeting(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("8001"));
    home_test::flushHomeEvents();
    EXPECT_EQ(ids(m->output->meetingList), (QStringList{"a", "b", "a"}));
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].kind, ReqStatus::Kind::failure);

    h.api->enqueue(QStringLiteral("deleteBookMeeting"), json{{"code", 200}});
    m->deleteBookMeeting(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("8001"));
    home_test::flushHomeEvents();
    EXPECT_EQ(ids(m->output->meetingList), QStringList{"b"});
    const auto request = h.api->lastRequest(QStringLiteral("deleteBookMeeting"));
    ASSERT_TRUE(request);
    const auto& del = std::get<ZuvanAPI::deleteBookMeeting>(request->value);
    EXPECT_EQ(del.itemType, QStringLiteral("1"));
    EXPECT_EQ(del.number, QStringLiteral("8001"));

    // Share codes: only a string under "share_code" in an all-string "data" counts.
    std::vector<std::optional<QString>> codes;
    auto s2 = m->output->meetingShareCodeSignal.subscribe([&codes](const std::optional<QString>& c) {
        codes.push_back(c);
    });
    codes.clear();
    for (const json& reply : {json{{"status", true}, {"data", {{"share_code", 42}}}},
                              json{{"status", "true"}, {"data", {{"share_code", "x"}}}},
                              json{{"status", true}, {"data", {{"other", "x"}}}},
                              json{{"status", true}, {"data", {{"share_code", "Ab12"}}}}}) {
        h.api->enqueue(QStringLiteral("bookMeetingShareCode"), reply);
        m->bookMeetingShareCode(QStringLiteral("123"), {}, {}, {}, {}, {}, {});
        home_test::flushHomeEvents();
    }
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], QStringLiteral("Ab12"));

    // Quit company: a rejection is silent; success clears the four fields.
    Settings::setOwnNumber(QStringLiteral("8001"));
    h.cache->companyName.accept(QStringLiteral("Acme"));
    h.cache->companyNumber = QStringLiteral("c1");
    h.cache->companyAdmin = QStringLiteral("admin");
    h.cache->deviceNum = 3;
    h.api->enqueue(QStringLiteral("quitCompany"), json{{"status", false}});
    m->quitCompany();
    home_test::flushHomeEvents();
    EXPECT_EQ(h.cache->companyName.value(), QStringLiteral("Acme"));
    h.api->enqueue(QStringLiteral("quitCompany"), json{{"status", true}});
    m->quitCompany();
    home_test::flushHomeEvents();
    EXPECT_EQ(h.cache->companyName.value(), QString());
    EXPECT_EQ(h.cache->companyNumber, QString());
    EXPECT_EQ(h.cache->companyAdmin, QString());
    EXPECT_EQ(h.cache->deviceNum, 0);
}

// --- Cells -------------------------------------------------------------------

TEST(BookListCells, LocalTimesDotColoursRoomIconAndReuse)
{
    testsupport::ScopedTimeZone zone("UTC");
    testsupport::ManualClock clock;
    clock.setWallTime(QDateTime(QDate(2026, 12, 15), QTime(8, 30), QTimeZone::utc()));
    // Booked for 09:00 to 10:00 in a zone one hour ahead.
    auto paris = BookMeetingItem::decode(bookingJson("p", "202612150900", "202612151000", "Europe/Paris"));
    ASSERT_TRUE(paris);
    paris->resolveDates();
    paris->deviceNumbers = QStringLiteral("d1");
    auto begun = booking("b", QDateTime(QDate(2026, 12, 15), QTime(8, 29), QTimeZone::utc()),
                         QDateTime(QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc()));
    auto coming = booking("c", QDateTime(QDate(2026, 12, 15), QTime(8, 31), QTimeZone::utc()),
                          QDateTime(QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc()));

    HomeMeetingCellView cell;
    cell.resize(375, 75);
    QStringList pressed;
    auto record = [&pressed](const char* what) {
        return [&pressed, what](const std::shared_ptr<BookMeetingItem>& item) {
            pressed << QString::fromLatin1(what) + QLatin1Char(' ') + item->bookId;
        };
    };
    cell.configure(paris, record("join"), record("menu"));
    EXPECT_EQ(cell.lblTime->text(), QStringLiteral("08:00 - 09:00   123456789"));
    EXPECT_FALSE(cell.iconRoom->isHidden());

    const struct {
        std::shared_ptr<BookMeetingItem> item;
        QColor colour;
    } dots[] = {{begun, HomeMeetingCellView::begunColor}, {coming, HomeMeetingCellView::comingColor}};
    for (const auto& d : dots) {
        cell.configure(d.item, record("join"), record("menu"));
        EXPECT_EQ(cell.statusColor(), d.colour);
        const QImage image = cell.grab().toImage();
        const QPoint centre = cell.statusV->geometry().center();
        EXPECT_EQ(image.pixelColor(centre * image.devicePixelRatio()).rgb(), d.colour.rgb()) << d.item->bookId.toStdString();
        EXPECT_TRUE(cell.iconRoom->isHidden());
    }

    // Reused for another meeting: the buttons pass the meeting shown now.
    cell.isSelected = true;
    cell.refreshButtons();
    EXPECT_FALSE(cell.btnJoin->isHidden());
    EXPECT_EQ(cell.btnJoin->size(), QSize(60, 24));
    cell.btnJoin->click();
    cell.btnMenu->click();
    EXPECT_EQ(pressed, (QStringList{"join c", "menu c"}));
    cell.isSelected = false;
    cell.refreshButtons();
    EXPECT_TRUE(cell.btnJoin->isHidden());
    EXPECT_TRUE(cell.btnMenu->isHidden());
}

// --- Table -------------------------------------------------------------------

TEST_F(BookListFixture, RowsGroupByLocalDayDropEndedAndMissingDates)
{
    show({booking("late", at(14, 15), at(14, 16)), booking("early", at(14, 11), at(14, 12)),
          booking("ended", at(14, 8), at(14, 9)), booking("next", at(15, 0, 5), at(15, 1)),
          booking("noEnd", at(14, 12), std::nullopt), booking("noStart", std::nullopt, at(14, 23))});
    EXPECT_EQ(rowTexts(), (QStringList{"date 14", "early", "late", "date 15", "next"}));
    EXPECT_FALSE(page->tableView->isHidden());
    EXPECT_TRUE(page->lblNoData->isHidden());
    auto* header = qobject_cast<HomeDateCellView*>(page->tableView->indexWidget(page->tableView->model()->index(0, 0)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->lblDateInfo->text(), page->dataSource[0].date->month + QStringLiteral("  ") + tr("week_today"));
    EXPECT_EQ(page->tableView->visualRect(page->tableView->model()->index(0, 0)).height(), 55);
    EXPECT_EQ(page->tableView->visualRect(page->tableView->model()->index(1, 0)).height(), 75);

    // "early" ends at 12:00: the tick after it drops the meeting.
    h.clock.advance(std::chrono::minutes(121));
    EXPECT_EQ(rowTexts(), (QStringList{"date 14", "late", "date 15", "next"}));
}

TEST_F(BookListFixture, TimerRunsOnlyWhileTheListHasRows)
{
    show({});
    EXPECT_FALSE(page->hasMeetingTimer());
    EXPECT_FALSE(page->lblNoData->isHidden());
    EXPECT_TRUE(page->tableView->isHidden());

    show({booking("a", at(14, 11), at(14, 12))});
    EXPECT_TRUE(page->hasMeetingTimer());
    // The first tick comes at once, then one a minute.
    auto& list = page->viewModel()->output->meetingList;
    list.push_back(booking("b", at(14, 13), at(14, 14)));
    h.clock.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(rowTexts(), (QStringList{"date 14", "a", "b"}));
    list.push_back(booking("c", at(14, 15), at(14, 16)));
    h.clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(rowTexts(), (QStringList{"date 14", "a", "b"}));
    h.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(rowTexts(), (QStringList{"date 14", "a", "b", "c"}));

    show({});
    EXPECT_FALSE(page->hasMeetingTimer());
    EXPECT_FALSE(page->lblNoData->isHidden());
}

TEST_F(BookListFixture, HoverShowsButtonsARefillHidesThemAndAnOpenMenuFreezesHover)
{
    show({booking("a", at(14, 11), at(14, 12)), booking("b", at(14, 13), at(14, 14))});
    hover(1);
    EXPECT_EQ(page->selRow, 1);
    HomeMeetingCellView* cellA = page->meetingCell(1);
    ASSERT_TRUE(cellA);
    EXPECT_FALSE(cellA->btnJoin->isHidden());
    hover(2);
    EXPECT_EQ(page->selRow, 2);
    EXPECT_TRUE(cellA->btnJoin->isHidden());

    // A refill hands the cell a new meeting with its buttons hidden.
    show({booking("c", at(14, 10, 30), at(14, 12)), booking("a", at(14, 11), at(14, 12)),
          booking("b", at(14, 13), at(14, 14))});
    HomeMeetingCellView* cell = page->meetingCell(1);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->item->bookId, QStringLiteral("c"));
    EXPECT_TRUE(cell->btnJoin->isHidden());

    hover(1);
    ASSERT_FALSE(cell->btnMenu->isHidden());
    cell->btnMenu->click();
    ASSERT_TRUE(page->bookMenu && page->bookMenu->isOpen());
    EXPECT_TRUE(page->stoptrack);
    hover(2);
    EXPECT_EQ(page->selRow, 1);
    EXPECT_TRUE(page->meetingCell(2)->btnJoin->isHidden());
    // Closed without a choice: the row loses its highlight and hover works again.
    page->bookMenu->dismiss(false, false);
    EXPECT_FALSE(page->stoptrack);
    EXPECT_EQ(page->selRow, -1);
    hover(3);
    EXPECT_EQ(page->selRow, 3);
}

TEST_F(BookListFixture, MenuEntriesByStateAndOperateType)
{
    auto coming = booking("coming", at(14, 11), at(14, 12));
    auto begun = booking("begun", at(14, 10), at(14, 12));
    auto roomKind = booking("kind2", at(14, 11), at(14, 12));
    roomKind->operateType = QStringLiteral("2");
    const struct {
        std::shared_ptr<BookMeetingItem> item;
        QStringList titles;
    } cases[] = {
        {coming, {tr("book_menu_copy"), tr("book_menu_edit"), tr("ct_menu_delete")}},
        {begun, {tr("book_menu_copy"), tr("ct_menu_delete")}},
        {roomKind, {tr("book_menu_copy"), tr("ct_menu_delete")}},
    };
    for (const auto& c : cases) {
        auto menu = page->makeBookMenu(c.item);
        QStringList titles;
        for (const MenuItem& item : menu->items()) {
            EXPECT_TRUE(item.title().startsWith(QStringLiteral("    ")));
            titles << item.title().mid(4);
        }
        EXPECT_EQ(titles, c.titles) << c.item->bookId.toStdString();
        EXPECT_EQ(menu->items().back().titleColor(), QColor(0xFF, 0x3E, 0x03));
        EXPECT_EQ(menu->configuration()->contentWidth(), 160);
        EXPECT_EQ(menu->configuration()->menuItemHeight(), 28);
        EXPECT_TRUE(menu->configuration()->preventEvent());
    }
    // Edit opens the booking page for that meeting.
    page->makeBookMenu(coming)->items()[1].action()(QUuid());
    ASSERT_TRUE(page->coordinate()->bookTypeWinVC);
    EXPECT_EQ(page->coordinate()->bookTypeWinVC->content()->property("bookId").toString(), QStringLiteral("coming"));
}

TEST_F(BookListFixture, DeleteAsksFirstAndJoinNeedsPresence)
{
    auto user = std::make_shared<UserItem>();
    user->qpNum = QStringLiteral("8001");
    h.cache->curUser = user;
    auto item = booking("a", at(14, 11), at(14, 12));
    item->operateType = QStringLiteral("3");
    show({item});

    page->confirmDeleteBooking(item);
    ASSERT_EQ(h.alerts.tips().size(), 1u);
    const auto tips = h.alerts.tips().back();
    EXPECT_EQ(tips.info, tr("del_book_tips"));
    EXPECT_EQ(tips.confirm, tr("del_book_confirm"));
    EXPECT_EQ(tips.cancel, tr("del_book_cancel"));
    EXPECT_FALSE(tips.countdown);
    h.alerts.answer(AlertClickType::cancel);
    home_test::flushHomeEvents();
    EXPECT_FALSE(h.api->lastRequest(QStringLiteral("deleteBookMeeting")));
    page->confirmDeleteBooking(item);
    h.alerts.answer(AlertClickType::confirm);
    h.api->answer(QStringLiteral("deleteBookMeeting"), json{{"code", 200}});
    home_test::flushHomeEvents();
    const auto request = h.api->lastRequest(QStringLiteral("deleteBookMeeting"));
    ASSERT_TRUE(request);
    const auto& del = std::get<ZuvanAPI::deleteBookMeeting>(request->value);
    EXPECT_EQ(del.bookId, QStringLiteral("a"));
    EXPECT_EQ(del.itemType, QStringLiteral("3"));
    EXPECT_EQ(del.number, QStringLiteral("8001"));
    EXPECT_TRUE(page->dataSource.empty());

    // Join while in a call: the notice, nothing opened.
    h.rtc->presenceValue = RTCPresenceStatus::call;
    h.cache->nickName = QStringLiteral("Guest");
    page->joinFromList(item);
    EXPECT_EQ(h.alerts.tips().back().title, tr("join_meeting_fail"));
    EXPECT_EQ(h.alerts.tips().back().info, tr("call_fail_error08"));
    EXPECT_TRUE(h.alerts.tips().back().countdown);
    EXPECT_TRUE(h.conference->steps.isEmpty());
    h.rtc->presenceValue = RTCPresenceStatus::online;
    item->roomId = QStringLiteral("123 456 789");
    item->joinPsw = QStringLiteral("pw");
    page->joinFromList(item);
    EXPECT_EQ(h.connectionChecks, 1);
    EXPECT_EQ(h.cache->nickName, QString());
    EXPECT_EQ(h.conference->fields.roomNum, QStringLiteral("123456789"));
    EXPECT_EQ(h.conference->fields.roomPwd, QStringLiteral("pw"));
    EXPECT_TRUE(h.conference->fields.banVideo);
    EXPECT_TRUE(h.conference->fields.banMic);
    EXPECT_FALSE(h.conference->fields.isScreenOnly);
}

// --- Invitation --------------------------------------------------------------

namespace {

QString goldenInvitation(const QString& nick, const QString& subject, const QString& time, const QString& link,
                         const QString& number, const QString& password)
{
    return QStringLiteral("\n") + nick + tr("book_invite_title") + "\n" + tr("book_meeting_subject_title") + ": " +
           subject + "\n" + tr("book_meeting_time") + ": " + time + "\n\n" + tr("book_meeting_join_link") + "\n" +
           link + "\n\n" + tr("room_number") + ": " + number + "\n" + tr("book_meeting_join_pwd") + ": " + password +
           "\n\n" + tr("app_download_address") + ": \n" + tr("download_url") + "\n";
}

} // namespace

TEST_F(BookListFixture, InvitationTextsGolden)
{
    auto user = std::make_shared<UserItem>();
    user->qpNum = QStringLiteral("8001");
    user->nickName = QStringLiteral("Ann");
    h.cache->curUser = user;
    auto sameDay = booking("s", at(15, 9), at(15, 10));
    sameDay->joinPsw = QStringLiteral("1234");
    sameDay->timeZone = QStringLiteral("UTC+00:00");
    auto nextDay = booking("n", at(15, 23), at(16, 1));
    nextDay->roomId = QStringLiteral("12345678901");
    const QString link = QStringLiteral("https://m.example/s/Ab12");
    EXPECT_EQ(page->inviteText(*sameDay, link),
              goldenInvitation("Ann", "Subject s", "2026/12/15 09:00 - 10:00 UTC+00:00", link, "123 456 789", "1234"));
    EXPECT_EQ(page->inviteText(*nextDay, link),
              goldenInvitation("Ann", "Subject n", "2026/12/15 23:00 - 2026/12/16 01:00", link, "12345678901",
                               tr("none")));
    h.cache->curUser = nullptr;
    auto undated = booking("u", std::nullopt, at(16, 1));
    EXPECT_EQ(page->inviteText(*undated, link), goldenInvitation("", "Subject u", "", link, "123 456 789", tr("none")));
}

TEST_F(BookListFixture, CopiesPairEachCodeWithItsOwnRequest)
{
    YoqConfig config;
    config.sys_config = SysConfig();
    config.sys_config->url_room_share = QStringLiteral("https://m.example/s");
    h.cache->yoqConfig = config;
    auto a = booking("a", at(15, 9), at(15, 10));
    a->roomId = QStringLiteral("111 222 333");
    auto b = booking("b", at(15, 11), at(15, 12));
    b->roomId = QStringLiteral("444555666");
    show({a, b});

    const auto copy = [this](const std::shared_ptr<BookMeetingItem>& item) {
        page->makeBookMenu(item)->items()[0].action()(QUuid());
    };
    copy(a);
    const auto first = h.api->lastRequest(QStringLiteral("bookMeetingShareCode"));
    ASSERT_TRUE(first);
    const auto& req = std::get<ZuvanAPI::bookMeetingShareCode>(first->value);
    EXPECT_EQ(req.roomId, QStringLiteral("111222333"));
    EXPECT_EQ(req.startTime, QStringLiteral("2026/12/15 09:00"));
    EXPECT_EQ(req.endTime, QStringLiteral("2026/12/15 10:00"));
    EXPECT_EQ(req.inviteSlogan, tr("book_invite_title"));
    copy(b);
    // B answers first, then the superseded A: B's text with B's link, A's reply dropped.
    h.api->answerNewest(QStringLiteral("bookMeetingShareCode"), json{{"status", true}, {"data", {{"share_code", "B"}}}});
    home_test::flushHomeEvents();
    h.api->answer(QStringLiteral("bookMeetingShareCode"), json{{"status", true}, {"data", {{"share_code", "A"}}}});
    home_test::flushHomeEvents();
    const QString expected = page->inviteText(*b, QStringLiteral("https://m.example/s/B"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected.mid(1, expected.size() - 2));
    EXPECT_FALSE(QGuiApplication::clipboard()->text().startsWith(QLatin1Char('\n')));
    EXPECT_FALSE(QGuiApplication::clipboard()->text().endsWith(QLatin1Char('\n')));
    EXPECT_EQ(toasts, QStringList{"invite_copy_success"});
    EXPECT_EQ(page->inviteLink, QStringLiteral("https://m.example/s/B"));

    // A show request opens the invitation window with the full text, and a
    // language change rebuilds it.
    page->newBookId = QStringLiteral("a");
    page->shareCodeFor = ShareCodeFor::show(a);
    page->requestShareCode(a);
    h.api->answer(QStringLiteral("bookMeetingShareCode"), json{{"status", true}, {"data", {{"share_code", "A"}}}});
    home_test::flushHomeEvents();
    auto* txtView = qobject_cast<QPlainTextEdit*>(page->coordinate()->bookDetailVC.data());
    ASSERT_TRUE(txtView);
    EXPECT_EQ(txtView->toPlainText(), page->inviteText(*a, QStringLiteral("https://m.example/s/A")));
    EXPECT_EQ(page->newBookId, QString());
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    page->setLocalizedTexts();
    EXPECT_TRUE(txtView->toPlainText().contains(tr("book_meeting_subject_title")));
    EXPECT_TRUE(txtView->toPlainText().contains(QString::fromUtf8("会议主题")));
    l10n::Localizer::shared().setLanguage(QStringLiteral("en"));
    page->coordinate()->bookDetailWinVC->close();
}

TEST_F(BookListFixture, ScreenBookedListWithHoverMenuAndInvitation)
{
    auto user = std::make_shared<UserItem>();
    user->qpNum = QStringLiteral("8001");
    user->nickName = QStringLiteral("Ann");
    h.cache->curUser = user;
    h.cache->userSubject.accept(user);
    YoqConfig config;
    config.sys_config = SysConfig();
    config.sys_config->url_room_share = QStringLiteral("https://m.example/s/");
    h.cache->yoqConfig = config;
    auto begun = booking("1", at(14, 9, 30), at(14, 11));
    begun->roomSubject = QStringLiteral("Weekly sync");
    auto room = booking("2", at(14, 14), at(14, 15));
    room->roomSubject = QStringLiteral("Design review");
    room->deviceNumbers = QStringLiteral("d1");
    auto tomorrow = booking("3", at(15, 9), at(15, 10));
    tomorrow->roomSubject = QStringLiteral("Planning");
    show({begun, room, tomorrow});
    hover(2);
    h.clock.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    const QImage shot = h.tabbar->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    HomeMeetingCellView* hovered = page->meetingCell(2);
    ASSERT_TRUE(hovered);
    // The hovered row's fill and its Join button.
    const QPoint fill = hovered->mapTo(h.tabbar.get(), QPoint(hovered->width() / 2, 3)) * ratio;
    EXPECT_EQ(shot.pixelColor(fill), QColor(0xF8, 0xF8, 0xF8));
    const QPoint join = hovered->btnJoin->mapTo(h.tabbar.get(), QPoint(4, 12)) * ratio;
    EXPECT_EQ(shot.pixelColor(join), HomeMeetingCellView::joinColor);
    if (const QByteArray dir = qgetenv("ZT_HOME_SHOT_DIR"); !dir.isEmpty()) {
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/booked.png"));
        hovered->btnMenu->click();
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + QStringLiteral("/booked-menu.png"));
        page->bookMenu->dismiss(false, false);
        page->shareCodeFor = ShareCodeFor::show(room);
        page->requestShareCode(room);
        h.api->answer(QStringLiteral("bookMeetingShareCode"), json{{"status", true}, {"data", {{"share_code", "Xy7"}}}});
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + QStringLiteral("/invitation.png"));
        page->coordinate()->bookDetailWinVC->close();
    }
}

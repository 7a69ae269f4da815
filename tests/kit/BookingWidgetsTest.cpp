/*
 * Tests the booking calendar, the panels that confirm a time range, the bubble outline and the
 * tips popover, from plain calculations up to shown windows that receive mouse events. Month
 * grids, month shifts and range texts are compared as values; the widget tests then check that
 * clicks and hovers lead to the right looks and callbacks. Where delays matter, a ManualClock is
 * created before the widget and moved on by hand, so half-second rules are tested without waiting.
 * Expected texts depend on the current language, which the EnglishBooking fixture sets to English
 * around each of its tests.
 */
#include "kit/BubbleLayer.h"
#include "kit/BubbleView.h"
#include "kit/CommonMenuConfig.h"
#include "kit/ConfirmPopView.h"
#include "kit/DatePicker.h"
#include "kit/FlatButton.h"
#include "kit/Menu.h"
#include "kit/MenuItem.h"
#include "kit/MonthGrid.h"
#include "kit/PopViewSupport.h"
#include "kit/PopoverTipsController.h"
#include "kit/QPPopover.h"
#include "kit/StartPopView.h"
#include "kit/Window.h"
#include "l10n/Localizer.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

QDateTime bookingAt(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Expected split of the 42 cells of a month page; the three counts add up to 42 in each case.
// Weeks start on Monday, so a month that starts on Sunday has 6 leading cells: 6 + 31 + 5.
struct GridCase {
    const char* name;
    QDate month;
    int leading;
    int days;
    int trailing;
};

class EnglishBooking : public ::testing::Test {
protected:
    void SetUp() override { l10n::Localizer::shared().setLanguage(QStringLiteral("en")); }
    // The two tests of the confirm panels end in Chinese, so the language has to be put back for
    // whatever runs next.
    void TearDown() override { l10n::Localizer::shared().setLanguage(QStringLiteral("en")); }
};

} // namespace

TEST(MonthGridTest, LeadingMonthAndTrailingCellsFollowTheFirstWeekday)
{
    const GridCase cases[] = {
        {"starts on Monday", QDate(2024, 1, 1), 0, 31, 11},
        {"starts on Sunday", QDate(2023, 10, 1), 6, 31, 5},
        {"non-leap February from Monday", QDate(2021, 2, 1), 0, 28, 14},
        {"31 days from Saturday", QDate(2022, 10, 1), 5, 31, 6},
        {"leap February from Thursday", QDate(2024, 2, 1), 3, 29, 10},
    };
    const QDateTime today = bookingAt(2020, 1, 1, 9);
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Passes the 11th at 15:00 instead of the 1st, so the grid has to find the start of the
        // month itself.
        const MonthGrid grid = buildMonthGrid(QDateTime(c.month.addDays(10), QTime(15, 0)), today, std::nullopt);
        ASSERT_EQ(grid.cells.size(), 42u);
        EXPECT_EQ(grid.leading, c.leading);
        EXPECT_EQ(grid.trailing, c.trailing);
        int inMonth = 0;
        for (const MonthCell& cell : grid.cells)
            inMonth += cell.inMonth;
        EXPECT_EQ(inMonth, c.days);
        // Leading cells: the last days of the previous month, ascending.
        const QDate before = c.month.addDays(-1);
        // October 2022 has 5 leading cells after a September of 30 days: 30 - 5 + 1 = 26, so they
        // show 26 to 30.
        for (int i = 0; i < c.leading; ++i)
            EXPECT_EQ(grid.cells[i].day, before.day() - c.leading + 1 + i);
        EXPECT_EQ(grid.cells[c.leading].day, 1);
        // Cells carry the start of their day; the 15:00 passed in must not show up in them.
        EXPECT_EQ(grid.cells[c.leading].date, c.month.startOfDay());
        // Trailing days count up from 1, so the number in the last cell equals how many there are.
        EXPECT_EQ(grid.cells[41].day, c.trailing > 0 ? c.trailing : c.month.daysInMonth());
        // The first column is a Monday.
        EXPECT_EQ(grid.cells[0].date.date().dayOfWeek(), Qt::Monday);
    }
}

TEST(MonthGridTest, EnabledFromTodayInsideTheMonthOnly)
{
    // The afternoon hour matters: midnight of the 15th has already passed, and a comparison by
    // moment instead of by day would disable today.
    const QDateTime today = bookingAt(2024, 1, 15, 16, 40);
    const MonthGrid grid = buildMonthGrid(bookingAt(2024, 1, 3), today, bookingAt(2024, 1, 20, 8));
    // A day number can occur twice on a page. January 2024 is followed by 1 to 11 February, so day
    // 4 has one cell in the month and one outside it.
    auto cellOf = [&grid](int day, bool inMonth) {
        for (const MonthCell& c : grid.cells)
            if (c.day == day && c.inMonth == inMonth)
                return c;
        // Reached when no cell matches. The failure names the day, and the empty cell lets the
        // remaining checks run.
        ADD_FAILURE() << "no cell " << day;
        return MonthCell{};
    };
    EXPECT_FALSE(cellOf(14, true).enabled);
    EXPECT_TRUE(cellOf(15, true).enabled) << "today counts although its start is past";
    EXPECT_TRUE(cellOf(15, true).isToday);
    EXPECT_TRUE(cellOf(31, true).enabled);
    EXPECT_FALSE(cellOf(4, false).enabled) << "trailing days in the future stay disabled";
    EXPECT_TRUE(cellOf(20, true).isSelected);
    // Adding up the flags over the whole page shows that no second cell is marked, which the
    // single lookups above cannot tell.
    int todays = 0;
    int selected = 0;
    for (const MonthCell& c : grid.cells) {
        todays += c.isToday;
        selected += c.isSelected;
    }
    EXPECT_EQ(todays, 1);
    EXPECT_EQ(selected, 1);

    // A selected day in a past month is still marked, though disabled.
    const MonthGrid past = buildMonthGrid(bookingAt(2023, 12, 10), today, bookingAt(2023, 12, 5, 11));
    const auto it = std::find_if(past.cells.begin(), past.cells.end(), [](const MonthCell& c) { return c.isSelected; });
    ASSERT_NE(it, past.cells.end());
    EXPECT_EQ(it->day, 5);
    EXPECT_FALSE(it->enabled);
    // The December page ends with 7 January, so 15 January has no cell to mark.
    EXPECT_TRUE(std::none_of(past.cells.begin(), past.cells.end(), [](const MonthCell& c) { return c.isToday; }));

    // An invalid month gives a grid without cells, so code that indexes up to 41 needs a valid
    // date first.
    EXPECT_TRUE(buildMonthGrid(QDateTime(), today, std::nullopt).cells.empty());
}

TEST_F(EnglishBooking, MonthHeaderAndNavigationArithmetic)
{
    const QDateTime jan = bookingAt(2024, 1, 31, 12);
    EXPECT_EQ(monthHeader(jan, QStringLiteral("zh-Hans")), QStringLiteral("2024年01月"));
    EXPECT_EQ(monthHeader(jan, QStringLiteral("en")), QStringLiteral("Jan 2024"));
    // The arguments are years, then months. A day the target month lacks becomes its last day: 31
    // January moves to 29 February 2024, and 29 February to 28 February a year later. Going back
    // from January also lowers the year.
    EXPECT_EQ(shiftMonth(jan, 0, 1).date(), QDate(2024, 2, 29));
    EXPECT_EQ(shiftMonth(bookingAt(2024, 2, 29), 1, 0).date(), QDate(2025, 2, 28));
    EXPECT_EQ(shiftMonth(jan, 0, -1).date(), QDate(2023, 12, 31));
}

namespace {

// A shown picker with a clock under the test's control and a record of both callbacks.
struct PickerFixture {
    // Declared before the picker, since members are destroyed in reverse order and the picker must
    // go while the clock still exists.
    testsupport::ManualClock clock;
    // Held by pointer so that a test can destroy the picker early and keep the clock running.
    std::unique_ptr<DatePicker> picker = std::make_unique<DatePicker>();
    std::vector<QDateTime> switched;
    std::vector<QDateTime> picked;

    explicit PickerFixture(const QDateTime& now)
    {
        // Set before the picker is shown or set up, because the month and the today mark are
        // expected to follow this time.
        clock.setWallTime(now);
        picker->move(40, 40);
        picker->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
    }

    // The callbacks capture this, so the fixture must stay where it was created and not be copied
    // or moved after this call.
    void setup(std::optional<QDateTime> sel, std::optional<QDateTime> cur)
    {
        picker->setup(
            sel, cur, [this](const QDateTime& d) { picked.push_back(d); },
            [this](const QDateTime& d) { switched.push_back(d); });
    }

    // Looks at days of the shown month alone, so a neighbouring month's day with the same number
    // is never returned. Gives -1 when the month has no such day.
    int indexOfDay(int day) const
    {
        const MonthGrid& grid = picker->grid();
        for (int i = 0; i < int(grid.cells.size()); ++i)
            if (grid.cells[i].inMonth && grid.cells[i].day == day)
                return i;
        return -1;
    }

    // Scheduled half-second reports (the buttons' colour fades tick too).
    int pendingReports() const
    {
        // Counts by the exact delay of 500 ms, which tells the reports apart from other timers
        // waiting on the same clock.
        const auto delays = clock.pendingDelays();
        return int(std::count(delays.begin(), delays.end(), rt::Millis(500)));
    }

    // Sends the click to the window at the middle of the cell, so it goes through Qt's normal
    // delivery and a disabled cell can ignore it. The picker is the top-level window here, which
    // makes its coordinates those of the window.
    void click(int index)
    {
        FlatButton* cell = picker->dayButton(index);
        QTest::mouseClick(picker->windowHandle(), Qt::LeftButton, {},
                          cell->mapTo(picker.get(), cell->rect().center()));
    }
};

} // namespace

TEST_F(EnglishBooking, DatePickerReportsAPickedDayHalfASecondLater)
{
    PickerFixture f(bookingAt(2024, 1, 15, 10));
    EXPECT_EQ(f.picker->size(), QSize(300, 288));
    EXPECT_EQ(f.picker->weekTitle(0), l10n::text(QStringLiteral("week_title_monday")));
    // A selected date but no current month: the page then opens at the clock's month, and the
    // reported date is the 15th, not the selected 20th.
    f.setup(bookingAt(2024, 1, 20), std::nullopt);
    ASSERT_EQ(f.switched.size(), 1u) << "the rebuild reports the month at once";
    EXPECT_EQ(f.switched[0].date(), QDate(2024, 1, 15));
    EXPECT_EQ(f.picker->headerText(), QStringLiteral("Jan 2024"));
    EXPECT_EQ(f.picker->selectedDateText(), QStringLiteral("2024-01-20"));
    ASSERT_NE(f.picker->todayBtn(), nullptr);
    EXPECT_EQ(f.picker->todayBtn()->textColor(), QColor(0x017AFF));
    EXPECT_EQ(f.picker->selBtn(), f.picker->dayButton(f.indexOfDay(20)));
    EXPECT_EQ(f.picker->selBtn()->buttonColor(), QColor(0x017AFF));

    // A day before today ignores the click.
    f.click(f.indexOfDay(10));
    EXPECT_EQ(f.picker->selectedDateText(), QStringLiteral("2024-01-20"));
    // A refused click must not leave a report behind that would arrive later.
    EXPECT_EQ(f.pendingReports(), 0);

    // Today: selected look now, report after 500 ms; selDate stays.
    FlatButton* today = f.picker->todayBtn();
    f.click(f.indexOfDay(15));
    EXPECT_EQ(f.picker->selectedDateText(), QStringLiteral("2024-01-15"));
    EXPECT_EQ(f.picker->selBtn(), today);
    EXPECT_EQ(today->buttonColor(), QColor(0x017AFF));
    EXPECT_EQ(f.picker->dayButton(f.indexOfDay(20))->buttonColor(), QColor(Qt::white));
    ASSERT_EQ(f.pendingReports(), 1);
    // Stepping 499 ms and then 1 ms pins the delay from both sides: not yet at 499, delivered at
    // 500.
    f.clock.advance(rt::Millis(499));
    EXPECT_TRUE(f.picked.empty());
    f.clock.advance(rt::Millis(1));
    ASSERT_EQ(f.picked.size(), 1u);
    // The report carries the start of the picked day, without the clock's 10:00.
    EXPECT_EQ(f.picked[0], QDate(2024, 1, 15).startOfDay());
    EXPECT_EQ(f.picker->selDate()->date(), QDate(2024, 1, 20));

    // Another day: today goes back to blue on white.
    f.click(f.indexOfDay(22));
    EXPECT_EQ(today->textColor(), QColor(0x017AFF));
    EXPECT_EQ(today->buttonColor(), QColor(Qt::white));
    EXPECT_EQ(today->borderColor_cus(), QColor(0x017AFF));
    f.clock.advance(rt::Millis(500));
    ASSERT_EQ(f.picked.size(), 2u);
    EXPECT_EQ(f.picked[1].date(), QDate(2024, 1, 22));
}

TEST_F(EnglishBooking, DatePickerNavigationRebuildsAndForgetsToday)
{
    PickerFixture f(bookingAt(2024, 1, 15, 10));
    f.setup(std::nullopt, std::nullopt);
    EXPECT_TRUE(f.picker->selectedDateText().isEmpty());
    EXPECT_EQ(f.picker->selBtn(), nullptr);
    // The pointer is used again after the page has changed. January 2024 has no leading cells, so
    // the 15th is cell 14; February has 3, so the same button then shows the 12th.
    FlatButton* oldToday = f.picker->todayBtn();
    ASSERT_NE(oldToday, nullptr);

    QTest::mouseClick(f.picker->windowHandle(), Qt::LeftButton, {},
                      f.picker->navigationButton(2)->geometry().center());
    ASSERT_EQ(f.switched.size(), 2u);
    // Moving on by a month keeps the day, so 15 January becomes 15 February. The first entry is
    // the report of the setup itself.
    EXPECT_EQ(f.switched[1].date(), QDate(2024, 2, 15));
    EXPECT_EQ(f.picker->todayBtn(), nullptr);
    // Hovering the cell that showed today leaves no today look behind.
    QTest::mouseMove(f.picker->windowHandle(), oldToday->geometry().center());
    QTest::mouseMove(f.picker->windowHandle(), QPoint(2, 2));
    EXPECT_EQ(oldToday->textColor(), QColor(Qt::black));
    EXPECT_EQ(oldToday->borderColor_cus(), QColor(Qt::white));

    f.picker->showPreviousYear();
    EXPECT_EQ(f.picker->headerText(), QStringLiteral("Feb 2023"));
    // With the clock in January 2024, February 2023 lies wholly in the past, and its leading and
    // trailing days are disabled anyway.
    for (int i = 0; i < 42; ++i)
        EXPECT_FALSE(f.picker->grid().cells[i].enabled);
    EXPECT_EQ(f.picker->dayButton(f.indexOfDay(10))->textColor(), QColor(0x9C9C9C));
}

TEST_F(EnglishBooking, DatePickerGoneWithinHalfASecondReportsNothing)
{
    PickerFixture f(bookingAt(2024, 1, 15, 10));
    f.setup(std::nullopt, std::nullopt);
    f.click(f.indexOfDay(18));
    EXPECT_EQ(f.pendingReports(), 1);
    // Destroys the picker while its report is still scheduled. The clock then runs past the due
    // time, and a report that outlived its picker would land in picked.
    f.picker.reset();
    f.clock.advance(rt::Millis(1000));
    EXPECT_TRUE(f.picked.empty());
}

TEST_F(EnglishBooking, RangeTextForwardBackwardAndOneSlot)
{
    // Taken from the current language and not spelled out, so the expected texts follow the
    // translation.
    const QString minute = l10n::text(QStringLiteral("minute"));
    const QDateTime s0900 = bookingAt(2024, 3, 4, 9, 0), s0930 = bookingAt(2024, 3, 4, 9, 30);
    const QDateTime s1000 = bookingAt(2024, 3, 4, 10, 0), s1030 = bookingAt(2024, 3, 4, 10, 30);
    struct Case {
        const char* name;
        OptionalDate fl, fr, el, er;
        QString text;
        std::optional<std::pair<QDateTime, QDateTime>> range;
    };
    // The range runs from the earlier start to the later end, whichever slot was chosen first:
    // 09:00 to 10:30 is 90 minutes both ways. With the same slot given twice the text says 30,
    // although the times shown lie further apart, so that number is not their difference. One
    // missing date gives an empty text and no range.
    const Case cases[] = {
        {"forward", s0900, s0930, s1000, s1030, "09:00~10:30 90" + minute, std::pair{s0900, s1030}},
        {"backward", s1000, s1030, s0900, s0930, "09:00~10:30 90" + minute, std::pair{s0900, s1030}},
        {"one slot", s0900, s1030, s0900, s1030, "09:00~10:30 30" + minute, std::pair{s0900, s1030}},
        {"missing end", s0900, s0930, std::nullopt, s1030, QString(), std::nullopt},
        {"missing first", std::nullopt, s0930, s1000, s1030, QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangeText(c.fl, c.fr, c.el, c.er), c.text);
        EXPECT_EQ(timeRange(c.fl, c.fr, c.el, c.er), c.range);
    }
}

TEST_F(EnglishBooking, ConfirmPopViewReportsTheRangeOncePerHalfSecond)
{
    // Created before the panel and so destroyed after it.
    testsupport::ManualClock clock;
    ConfirmPopView view;
    std::vector<std::pair<QDateTime, QDateTime>> confirmed;
    int cancelled = 0;
    view.confirmCallback = [&](const QDateTime& a, const QDateTime& b) { confirmed.emplace_back(a, b); };
    view.cancelCallback = [&] { ++cancelled; };
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTest::mouseClick(view.btnConfirm(), Qt::LeftButton);
    EXPECT_TRUE(confirmed.empty()) << "no dates, nothing to confirm";
    EXPECT_TRUE(view.lblTime()->text().isEmpty());

    view.firstLDate = bookingAt(2024, 3, 4, 10);
    view.firstRDate = bookingAt(2024, 3, 4, 10, 30);
    view.endLDate = bookingAt(2024, 3, 4, 9);
    view.endRDate = bookingAt(2024, 3, 4, 9, 30);
    view.updateTime();
    EXPECT_EQ(view.lblTime()->text(), "09:00~10:30 90" + l10n::text(QStringLiteral("minute")));
    // The times on the clock are now 600 ms for the first valid click, 800 for the second and 1200
    // for the third. The second falls within half a second of the first and is dropped; the third
    // comes 600 ms after it and counts.
    clock.advance(rt::Millis(600));
    QTest::mouseClick(view.btnConfirm(), Qt::LeftButton);
    clock.advance(rt::Millis(200));
    QTest::mouseClick(view.btnConfirm(), Qt::LeftButton);
    ASSERT_EQ(confirmed.size(), 1u);
    // The slots were set in reverse, yet the callback gets the earlier time first.
    EXPECT_EQ(confirmed[0].first, bookingAt(2024, 3, 4, 9));
    EXPECT_EQ(confirmed[0].second, bookingAt(2024, 3, 4, 10, 30));
    clock.advance(rt::Millis(400));
    QTest::mouseClick(view.btnConfirm(), Qt::LeftButton);
    EXPECT_EQ(confirmed.size(), 2u);
    QTest::mouseClick(view.btnCancel(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);

    // Hover colours of 4.134's table.
    QTest::mouseMove(view.windowHandle(), view.btnConfirm()->geometry().center());
    EXPECT_EQ(view.btnConfirm()->buttonColor(), QColor(0x238BFD));
    QTest::mouseMove(view.windowHandle(), view.btnCancel()->geometry().center());
    // Moving on to Cancel also takes the pointer off Confirm, so this checks that the hover colour
    // is withdrawn.
    EXPECT_EQ(view.btnConfirm()->buttonColor(), QColor(0x017AFF));
    EXPECT_EQ(view.btnCancel()->borderColor_cus(), QColor(0xE5E5E5));

    // Switched while the panel is visible: titles and the unit in the time text must change
    // without another call to updateTime().
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(view.btnConfirm()->title(), QStringLiteral("确定"));
    EXPECT_EQ(view.btnCancel()->title(), QStringLiteral("取消"));
    EXPECT_EQ(view.lblTime()->text(), QStringLiteral("09:00~10:30 90分钟"));
}

TEST_F(EnglishBooking, StartPopViewHoverOnConfirmFallsBackToTheFirstSlot)
{
    testsupport::ManualClock clock;
    StartPopView view;
    std::vector<int> resets;
    std::vector<std::pair<QDateTime, QDateTime>> confirmed;
    view.resetCallback = [&](int idx) { resets.push_back(idx); };
    view.confirmCallback = [&](const QDateTime& a, const QDateTime& b) { confirmed.emplace_back(a, b); };
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QString minute = l10n::text(QStringLiteral("minute"));

    // Without a first slot: empty text, hover keeps the colour, Confirm does nothing.
    QTest::mouseMove(view.windowHandle(), view.btnConfirm()->geometry().center());
    EXPECT_EQ(view.btnConfirm()->buttonColor(), QColor(0x017AFF));
    QTest::mouseClick(view.btnConfirm(), Qt::LeftButton);
    EXPECT_TRUE(confirmed.empty());
    EXPECT_TRUE(view.lblTime()->text().isEmpty());
    // Takes the pointer off the button so that the next move onto it counts as entering again.
    QTest::mouseMove(view.windowHandle(), QPoint(2, 2));

    // The 7 is the caller's index of the slot. It has no effect on the texts but comes back
    // through resetCallback further down.
    view.setFirst(7, bookingAt(2024, 3, 4, 14), bookingAt(2024, 3, 4, 14, 30));
    EXPECT_EQ(view.lblTime()->text(), "14:00~14:30 30" + minute);
    EXPECT_EQ(view.lblDesc()->text(), l10n::text(QStringLiteral("move_tips")));
    EXPECT_EQ(view.lblDesc()->textFormat(), Qt::PlainText);

    view.endLDate = bookingAt(2024, 3, 4, 15);
    view.endRDate = bookingAt(2024, 3, 4, 15, 30);
    // The dates are plain members, so the label is brought up to date by this call after both have
    // been set.
    view.updateTime();
    view.showConfirmTips();
    EXPECT_EQ(view.lblTime()->text(), "14:00~15:30 90" + minute);
    EXPECT_EQ(view.lblDesc()->text(), l10n::text(QStringLiteral("confirm_tips")));

    // Hovering is not just a colour change here. It drops the end slot, returns the text to the
    // first slot and passes that slot's index to resetCallback, so the caller can clear its own
    // marking.
    QTest::mouseMove(view.windowHandle(), view.btnConfirm()->geometry().center());
    EXPECT_EQ(view.lblTime()->text(), "14:00~14:30 30" + minute);
    EXPECT_FALSE(view.endLDate.has_value());
    EXPECT_FALSE(view.endRDate.has_value());
    EXPECT_EQ(resets, std::vector<int>{7});
    EXPECT_EQ(view.btnConfirm()->buttonColor(), QColor(0x238BFD));

    // A range set again, then Confirm: the first slot alone is booked.
    view.endLDate = bookingAt(2024, 3, 4, 16);
    view.endRDate = bookingAt(2024, 3, 4, 16, 30);
    view.updateTime();
    // Moves past the half-second limit counted from the earlier click, which might otherwise
    // swallow this one.
    clock.advance(rt::Millis(600));
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, view.btnConfirm()->geometry().center());
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0], std::make_pair(bookingAt(2024, 3, 4, 14), bookingAt(2024, 3, 4, 14, 30)));

    // The hint stays the confirming one across a language change.
    l10n::Localizer::shared().setLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(view.lblDesc()->text(), l10n::text(QStringLiteral("confirm_tips")));
}

TEST(BubbleTest, PointsOfEveryDirection)
{
    BubbleLayer layer;
    layer.size = QSizeF(165, 120);
    layer.arrowWidth = 10;
    layer.arrowHeight = 5;
    // The first three points are the arrow, base, tip, base, followed by the four corners of the
    // body. In the default direction the tip is at the middle of the width, 165 / 2 = 82.5, with
    // the base 5 to each side, and the body ends at 120 - 5 = 115.
    const std::array<QPointF, 7> top = {QPointF(77.5, 115), QPointF(82.5, 120), QPointF(87.5, 115),
                                        QPointF(165, 115),  QPointF(165, 0),    QPointF(0, 0),
                                        QPointF(0, 115)};
    EXPECT_EQ(layer.points(), top);

    layer.arrowDirection = ArrowDirection::bottom;
    // Here the body starts at y = 5 and the arrow is walked from right to left. The order of the
    // points is compared too, since the outline is drawn along them.
    const std::array<QPointF, 7> bottom = {QPointF(87.5, 5), QPointF(82.5, 0), QPointF(77.5, 5), QPointF(0, 5),
                                           QPointF(0, 120),  QPointF(165, 120), QPointF(165, 5)};
    EXPECT_EQ(layer.points(), bottom);

    layer.arrowDirection = ArrowDirection::left;
    // The arrow now takes its 5 from the width: the body starts at x = 5, and the tip lies halfway
    // down, at y = 60.
    const std::array<QPointF, 7> left = {QPointF(5, 55), QPointF(0, 60), QPointF(5, 65), QPointF(5, 120),
                                         QPointF(165, 120), QPointF(165, 0), QPointF(5, 0)};
    EXPECT_EQ(layer.points(), left);

    layer.arrowDirection = ArrowDirection::top;
    // The arrow's base slides between margins of 8. Its first point runs from 8 to 165 - 8 - 10 =
    // 147, and the middle position gives 8 + 139 / 2 = 77.5, the value at the start of this test.
    layer.arrowPosition = 0;
    EXPECT_DOUBLE_EQ(layer.points()[0].x(), 8);
    EXPECT_DOUBLE_EQ(layer.points()[2].x(), 18);
    layer.arrowPosition = 1;
    EXPECT_DOUBLE_EQ(layer.points()[0].x(), 147);
    EXPECT_DOUBLE_EQ(layer.points()[2].x(), 157);

    EXPECT_EQ(arrowDirectionFromRaw(3), ArrowDirection::top);
    EXPECT_EQ(arrowDirectionFromRaw(0), ArrowDirection::right);
    // Raw values outside 0 to 3 give no direction instead of a default one.
    EXPECT_FALSE(arrowDirectionFromRaw(4).has_value());
    EXPECT_FALSE(arrowDirectionFromRaw(-1).has_value());
}

TEST(BubbleTest, TangentArcRoundsTheCornerBetweenTheLines)
{
    QPainterPath path;
    path.moveTo(0, 0);
    appendArcFromPoint(path, QPointF(10, 0), QPointF(10, 10), 2);
    // Straight to (8, 0), then a quarter circle ending on the second line at (10, 2).
    EXPECT_EQ(path.currentPosition(), QPointF(10, 2));
    EXPECT_TRUE(path.contains(QPointF(8, 0.5)) || path.pointAtPercent(0.5).x() <= 10);
    // The path is 8 long on the straight part and about 3.14 on the arc, so 90 percent of it lies
    // on the arc. The arc's centre is (8, 2), 2 away from both lines.
    const QPointF mid = path.pointAtPercent(0.9);
    EXPECT_NEAR(std::hypot(mid.x() - 8, mid.y() - 2), 2.0, 0.01) << "the arc keeps its radius";
    // Collinear or zero radius: a plain line to the corner.
    QPainterPath line;
    line.moveTo(0, 0);
    appendArcFromPoint(line, QPointF(5, 0), QPointF(10, 0), 2);
    // The line stops at the corner (5, 0) and does not run on to the second point.
    EXPECT_EQ(line.currentPosition(), QPointF(5, 0));
}

TEST(BubbleTest, PixelsGreyOutlineWhiteInsideTransparentOutside)
{
    BubbleView bubble;
    bubble.resize(165, 120);
    auto* content = new QWidget;
    bubble.setContentView(content);
    // The bubble becomes the parent and thereby deletes the content, which is why the test does
    // not.
    EXPECT_EQ(content->parentWidget(), &bubble);
    // The content covers the whole view, including the strip of the arrow.
    EXPECT_EQ(content->geometry(), QRect(0, 0, 165, 120));
    const QImage image = bubble.grab().toImage();
    // Allows a difference of 2 per channel, because blending and rounding can shift a drawn colour
    // slightly.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
            && std::abs(a.blue() - b.blue()) <= 2 && std::abs(a.alpha() - b.alpha()) <= 2;
    };
    const QColor grey(0xCB, 0xCB, 0xCB);
    EXPECT_TRUE(near(image.pixelColor(0, 60), grey)) << image.pixelColor(0, 60).name(QColor::HexArgb).toStdString();
    EXPECT_TRUE(near(image.pixelColor(82, 0), grey));
    EXPECT_TRUE(near(image.pixelColor(164, 60), grey));
    EXPECT_TRUE(near(image.pixelColor(82, 60), Qt::white));
    EXPECT_TRUE(near(image.pixelColor(30, 112), Qt::white));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "rounded corner";
    // Below the body, the arrow alone is painted: x = 40 is left of it and stays clear, while x =
    // 82 lies in its middle.
    EXPECT_EQ(image.pixelColor(40, 118).alpha(), 0) << "beside the arrow";
    EXPECT_GT(image.pixelColor(82, 117).alpha(), 200) << "the arrow";
}

TEST(TipPopoverTest, SizeFollowsTheTextAndTypeChoosesTheKey)
{
    // The width is the text's width plus 24, here 120 + 24 = 144; the height stays at 50.
    EXPECT_EQ(PopoverTipsController::sizeForTextWidth(120), QSize(144, 50));
    EXPECT_EQ(popoverTipsKey(PopoverTipsType::voice), QStringLiteral("voice_tips"));
    EXPECT_EQ(popoverTipsKey(PopoverTipsType::fluency), QStringLiteral("fluency_tips"));
    EXPECT_EQ(popoverTipsKey(PopoverTipsType::thirdLogin), QStringLiteral("other_login_tip"));

    PopoverTipsController tips;
    EXPECT_EQ(tips.type, PopoverTipsType::voice);
    tips.updateTipText();
    EXPECT_EQ(tips.lblTip()->text(), l10n::text(QStringLiteral("voice_tips")));
    EXPECT_EQ(tips.lblTip()->textFormat(), Qt::PlainText);
    // updateTipText() sets the text and also resizes the controller to fit it.
    EXPECT_EQ(tips.size(), PopoverTipsController::sizeForText(tips.lblTip()->text()));
    const QSize shortSize = PopoverTipsController::sizeForText(QStringLiteral("ab"));
    const QSize longSize = PopoverTipsController::sizeForText(QStringLiteral("ab ab ab ab ab ab ab ab ab ab"));
    EXPECT_GT(longSize.width(), shortSize.width());
    EXPECT_EQ(longSize.height(), 50);

    QWidget window;
    window.setGeometry(200, 300, 300, 200);
    auto* button = new QWidget(&window);
    button->setGeometry(100, 100, 16, 16);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A QPointer turns null when the widget is deleted, which the end of this test checks.
    QPointer<QWidget> popup = showTipsPopover(PopoverTipsType::thirdLogin, button);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
    const QPoint buttonTop = button->mapToGlobal(QPoint(8, 0));
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge that
    // touches the top of the button.
    EXPECT_EQ(popup->geometry().bottom() + 1, buttonTop.y());
    // One pixel of tolerance, since the middle of an even width falls between two pixels.
    EXPECT_LE(std::abs(popup->geometry().center().x() - buttonTop.x()), 1);
    popup->close();
    // Closing merely schedules the deletion. Sending the deferred deletes by hand carries it out
    // now, without returning to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popup);

    QPPopover popover(QPPopoverConfig{});
    EXPECT_FALSE(popover.config().hideArrow);
}

// The booking pages show the picker as the one row of a 300-wide menu: the
// whole calendar shows, its Sunday column and its next-year button too.
TEST_F(EnglishBooking, DatePickerShowsWholeInTheBookingMenu)
{
    QWidget screen;
    screen.setGeometry(100, 100, 500, 200);
    auto* button = new QPushButton(QStringLiteral("Date"), &screen);
    button->setGeometry(20, 20, 120, 30);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    auto owned = std::make_unique<DatePicker>();
    // The unique_ptr is not released, so the test remains the owner and the menu gets a plain
    // pointer. Being declared earlier, the picker's owner is also destroyed after the menu.
    DatePicker* picker = owned.get();
    picker->setup(bookingAt(2030, 3, 4), bookingAt(2030, 3, 1), {}, {});
    auto look = std::make_shared<CommonMenuConfig>();
    // The picker is 300 by 288, so a row of 300 by 300 has room for it; a smaller value would cut
    // off part of the calendar.
    look->setMenuItemHeight(300);
    look->setContentWidth(300);
    look->radius = 8;
    std::vector<MenuItem> items{MenuItem(picker)};
    Menu menu(std::nullopt, items, std::nullopt, look);
    menu.show(button, nullptr, false);
    ASSERT_TRUE(menu.isOpen());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.window()));
    EXPECT_EQ(picker->width(), DatePicker::kWidth);
    // visibleRegion() leaves out what parent widgets clip, so equality with the full rectangle
    // means that no column or button is cut off.
    const QRect shown = picker->visibleRegion().boundingRect();
    EXPECT_EQ(shown, picker->rect());
    const QRect inWindow(picker->mapTo(menu.window(), QPoint(0, 0)), picker->size());
    EXPECT_TRUE(menu.window()->rect().contains(inWindow));
    // Closes the menu while the picker and the button it was opened from still exist.
    menu.dismiss(false, false);
}

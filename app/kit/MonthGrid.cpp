/*
 * Computes the date picker's cells, its header text and its month steps, keeping no state between
 * calls. The weekday of the first of the month gives the number of leading cells; the start date,
 * the trailing count and the in-month range all follow from it.
 */
#include "kit/MonthGrid.h"

#include "core/DateTool.h"
#include "l10n/Localizer.h"

#include <array>

namespace {

bool sameDay(const QDateTime& a, const QDateTime& b)
{
    return DateTool::year(a) == DateTool::year(b) && DateTool::month(a) == DateTool::month(b)
        && DateTool::day(a) == DateTool::day(b);
}

QDateTime monthGridDayStart(const QDate& date)
{
    // startOfDay gives the first valid moment, even on a day whose midnight a clock change skips.
    return date.startOfDay(Qt::LocalTime);
}

} // namespace

MonthGrid buildMonthGrid(const QDateTime& cur, const QDateTime& today, const std::optional<QDateTime>& sel)
{
    MonthGrid grid;
    if (!cur.isValid())
        return grid;
    const QDateTime first = DateTool::startOfMonth(cur);
    const QDateTime last = DateTool::endOfMonth(cur);
    const int weekday = DateTool::weekday(first);
    // Weekdays count from Sunday as 1, so Sunday gives 6 leading cells, Monday (2) gives 0 and
    // Saturday (7) gives 5.
    grid.leading = weekday == 1 ? 6 : weekday - 2;
    const QDate firstDate = first.toLocalTime().date();
    const int daysInMonth = DateTool::day(last);
    // Stays positive: the fullest case, 6 leading cells and 31 days, still leaves 5.
    grid.trailing = kMonthGridCells - grid.leading - daysInMonth;
    grid.cells.reserve(kMonthGridCells);
    const QDate start = firstDate.addDays(-grid.leading);
    for (int i = 0; i < kMonthGridCells; ++i) {
        MonthCell cell;
        // Stepping by calendar date, not by 24 hours, gives one cell per day across clock changes.
        const QDate date = start.addDays(i);
        cell.day = date.day();
        cell.date = monthGridDayStart(date);
        cell.inMonth = i >= grid.leading && i < grid.leading + daysInMonth;
        cell.enabled = cell.inMonth && DateTool::daysBetween(today, cell.date) >= 0;
        cell.isToday = sameDay(cell.date, today);
        cell.isSelected = sel && sel->isValid() && sameDay(cell.date, *sel);
        grid.cells.push_back(cell);
    }
    return grid;
}

QString monthHeader(const QDateTime& cur, const QString& language)
{
    if (!cur.isValid())
        return {};
    const QDateTime local = cur.toLocalTime();
    if (language.startsWith(QLatin1String("zh")))
        return local.toString(QStringLiteral("yyyy年MM月"));
    static const std::array<const char*, 12> keys = {"month_jan", "month_feb", "month_mar", "month_apr",
                                                     "month_may", "month_jun", "month_jul", "month_aug",
                                                     "month_sep", "month_oct", "month_nov", "month_dec"};
    const QString name = l10n::Localizer::shared().text(QString::fromLatin1(keys[DateTool::month(local) - 1]), language);
    return name + QLatin1Char(' ') + QString::number(DateTool::year(local));
}

QDateTime shiftMonth(const QDateTime& cur, int years, int months)
{
    // Each step clamps the day and does not restore it: 31 January plus one month is 28 or 29
    // February, and one month back from there keeps that day.
    return cur.addYears(years).addMonths(months);
}

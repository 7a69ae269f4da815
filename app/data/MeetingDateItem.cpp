#include "data/MeetingDateItem.h"

#include "core/DateTool.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"

namespace {

constexpr const char* kMonthKeys[12] = {
    "month_jan", "month_feb", "month_mar", "month_apr", "month_may", "month_jun",
    "month_jul", "month_aug", "month_sep", "month_oct", "month_nov", "month_dec",
};

bool sameDay(const QDateTime& a, const QDateTime& b)
{
    return DateTool::year(a) == DateTool::year(b) && DateTool::month(a) == DateTool::month(b) &&
           DateTool::day(a) == DateTool::day(b);
}

// The localised name of month 1 to 12; "" for any other number.
QString monthName(int month)
{
    if (month < 1 || month > 12)
        return QString();
    return l10n::text(QString::fromLatin1(kMonthKeys[month - 1]));
}

} // namespace

MeetingDateItem MeetingDateItem::make(const QDateTime& date)
{
    MeetingDateItem item;
    item.date = date;
    item.isChecked = false;
    item.day = QString::number(DateTool::day(date));
    item.year = QString::number(DateTool::year(date));
    item.month = monthName(DateTool::month(date));
    if (sameDay(date, rt::now()))
        item.week = l10n::text(QStringLiteral("week_today"));
    else if (sameDay(date, rt::now().addSecs(86400)))
        item.week = l10n::text(QStringLiteral("week_tomorrow"));
    else
        item.week = DateTool::weekdayName(date, true);
    return item;
}

#include "core/DateTool.h"

#include "l10n/Localizer.h"

#include <QLocale>
#include <QStringList>

namespace {

// Weekday keys by Gregorian weekday, Sunday first.
constexpr const char* kWeekdayKeys[7] = {
    "week_sunday", "week_monday", "week_tuesday", "week_wednesday",
    "week_thursday", "week_friday", "week_saturday",
};

QDateTime local(const QDateTime& date) { return date.toLocalTime(); }

} // namespace

std::optional<QDateTime> DateTool::date(const QString& text, const QString& format)
{
    // The C locale keeps machine texts independent of the user's language;
    // QDate's calendar is Gregorian unless one is passed.
    const QDateTime parsed = QLocale::c().toDateTime(text, format);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

std::optional<QDateTime> DateTool::convert(const QDateTime& date, const QTimeZone& from, const QTimeZone& to)
{
    if (!date.isValid() || !from.isValid() || !to.isValid())
        return std::nullopt;
    const QDateTime wall = date.toTimeZone(from);
    const QTime t = wall.time();
    const QDateTime result(wall.date(), QTime(t.hour(), t.minute(), t.second()), to);
    if (!result.isValid())
        return std::nullopt;
    return result.toLocalTime();
}

std::optional<QTimeZone> DateTool::timeZone(const QString& ianaId)
{
    // The zone backend opens a file named after the identifier: accept only
    // the identifier form (letters, digits, "_+-.:" in "/"-separated
    // sections, none of them "." or "..").
    if (ianaId.isEmpty() || ianaId.size() > 64)
        return std::nullopt;
    const QStringList sections = ianaId.split(QLatin1Char('/'));
    for (const QString& section : sections) {
        if (section.isEmpty() || section == QLatin1String(".") || section == QLatin1String(".."))
            return std::nullopt;
        for (const QChar c : section) {
            const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                 (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                                 (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                 QStringView(u"_+-.:").contains(c);
            if (!allowed)
                return std::nullopt;
        }
    }
    QTimeZone zone(ianaId.toLatin1());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

QDateTime DateTool::startOfMonth(const QDateTime& date)
{
    const QDateTime d = local(date);
    return d.addDays(1 - d.date().day());
}

QDateTime DateTool::endOfMonth(const QDateTime& date)
{
    return startOfMonth(date).addMonths(1).addDays(-1);
}

int DateTool::year(const QDateTime& date) { return local(date).date().year(); }
int DateTool::month(const QDateTime& date) { return local(date).date().month(); }
int DateTool::day(const QDateTime& date) { return local(date).date().day(); }
int DateTool::hour(const QDateTime& date) { return local(date).time().hour(); }
int DateTool::minute(const QDateTime& date) { return local(date).time().minute(); }

int DateTool::weekday(const QDateTime& date)
{
    // Qt counts Monday = 1 ... Sunday = 7.
    return local(date).date().dayOfWeek() % 7 + 1;
}

QString DateTool::weekdayName(int weekday, bool full)
{
    if (weekday < 1 || weekday > 7)
        return QString();
    QString key = QString::fromLatin1(kWeekdayKeys[weekday - 1]);
    if (full)
        key += QStringLiteral("_full");
    return l10n::text(key);
}

QString DateTool::weekdayName(const QDateTime& date, bool full)
{
    if (!date.isValid())
        return QString();
    return weekdayName(weekday(date), full);
}

qint64 DateTool::hoursBetween(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    return from.msecsTo(to) / (3600 * 1000);
}

qint64 DateTool::minutesBetween(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    return from.msecsTo(to) / (60 * 1000);
}

qint64 DateTool::daysBetween(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    const QDateTime a = local(from);
    const QDateTime b = local(to);
    qint64 days = a.date().daysTo(b.date());
    // A day counts only when the wall-clock time of `from` is reached again.
    if (days > 0 && a.addDays(days) > b)
        --days;
    else if (days < 0 && a.addDays(days) < b)
        ++days;
    return days;
}

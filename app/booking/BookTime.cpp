/*
 * Turns wall-clock times into the texts of a booking form and checks the texts that come back. The
 * default span and the half-hour list supply starting values, applyTimeEdit rewrites an "HH:mm"
 * text for one keystroke, and checkSpan joins day and time into one text, parses it and asks
 * startHasPassed as its last test. Apart from the constant list nothing is kept between calls, so
 * no order of calls is needed.
 */
#include "booking/BookTime.h"

#include "core/DateTool.h"

#include <QTimeZone>

namespace book_time {

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Accepts ASCII digits alone, so digits of other scripts are refused. An empty text passes, which
// lets a removal through in applyTimeEdit.
bool allDigits(const QString& text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

const QStringList& timeList()
{
    // Built on the first call and then shared by reference. Hour h sits at index 2h and its half
    // hour at 2h + 1, so "09:30" is at 19.
    static const QStringList list = [] {
        QStringList times;
        for (int h = 0; h < 24; ++h) {
            times << twoDigits(h) + QStringLiteral(":00");
            times << twoDigits(h) + QStringLiteral(":30");
        }
        return times;
    }();
    return list;
}

DefaultSpan defaultSpan(const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    const int h = local.time().hour();
    const int m = local.time().minute();
    DefaultSpan span{today, today, {}, {}};
    if (h == 23 && m >= 30) {
        span.startTime = QStringLiteral("00:00");
        span.endTime = QStringLiteral("00:30");
        span.startDate = span.endDate = nextDay(today);
    } else if (m < 30) {
        span.startTime = twoDigits(h) + QStringLiteral(":30");
        if (h == 23) {
            span.endTime = QStringLiteral("00:00");
            span.endDate = nextDay(today);
        } else {
            span.endTime = twoDigits(h + 1) + QStringLiteral(":00");
        }
    } else {
        // Hour 23 was taken by the branches above, so h + 1 is at most 23 here: 10:40 gives 11:00
        // to 11:30.
        span.startTime = twoDigits(h + 1) + QStringLiteral(":00");
        span.endTime = twoDigits(h + 1) + QStringLiteral(":30");
    }
    return span;
}

QString dateText(const QDate& day)
{
    // Qt numbers Monday 1 to Sunday 7; the sum turns that into Sunday 1, Monday 2, up to Saturday
    // 7.
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           DateTool::weekdayName(day.dayOfWeek() % 7 + 1, false);
}

TimeEdit applyTimeEdit(const QString& text, int location, int length, const std::optional<QString>& replacement)
{
    const int L = location;
    const int N = length;
    if (N >= 2)
        return {std::nullopt, 5};
    // Typing right after the colon or deleting the colon itself just moves the caret to the end.
    if ((L == 3 && N == 0) || (L == 2 && N == 1))
        return {std::nullopt, 5};
    if (L == 0 && N == 0)
        return {std::nullopt, 2};
    if (!replacement || !allDigits(*replacement))
        return {};
    // An insert needs exactly one digit; a removal uses none.
    if (N == 0 && replacement->size() != 1)
        return {};
    // With exactly five characters the two slices and the at() calls below stay in range.
    if (text.size() != 5 || L < 0 || L > 5)
        return {};
    const QString r = *replacement;
    const QString hours = text.left(2);
    const QString minutes = text.mid(3, 2);
    if (L <= 2) {
        QString newHours;
        int caret = 2;
        // A removal pads with a zero on the left: "12" without its 2 becomes "01", without its 1
        // "02" with the caret before the 2.
        if (N == 1) {
            if (L == 1) {
                newHours = QLatin1Char('0') + hours.at(0);
            } else {
                newHours = QLatin1Char('0') + hours.at(1);
                caret = 1;
            }
        } else {
            // In "12", a 0 typed after the 1 gives "02" and a 3 typed after the 2 gives "23". In
            // "19", a 5 at the end gives "95", hence "00".
            newHours = L == 1 ? r + hours.at(1) : hours.at(1) + r;
            if (newHours.toInt() > 23)
                newHours = QStringLiteral("00");
        }
        return {newHours + QLatin1Char(':') + minutes, caret};
    }
    QString newMinutes;
    int caret = 5;
    if (N == 1) {
        if (L == 4) {
            newMinutes = QLatin1Char('0') + minutes.at(0);
        } else {
            newMinutes = QLatin1Char('0') + minutes.at(1);
            caret = 4;
        }
    } else {
        // Minutes follow the same scheme: "37" with a 2 typed at the end gives "72", hence "00".
        newMinutes = L == 4 ? r + minutes.at(1) : minutes.at(1) + r;
        if (newMinutes.toInt() > 59)
            newMinutes = QStringLiteral("00");
    }
    return {hours + QLatin1Char(':') + newMinutes, caret};
}

bool startHasPassed(const QDateTime& start, const QString& zoneId, const QDateTime& now)
{
    const QTimeZone device = QTimeZone::systemTimeZone();
    const QTimeZone zone = DateTool::timeZone(zoneId).value_or(device);
    const auto inZone = DateTool::convert(start, device, zone);
    // A start equal to now counts as passed.
    return inZone && *inZone <= now;
}

SpanCheck checkSpan(const QDate& startDate, const QString& startTime, const QDate& endDate, const QString& endTime,
                    const QString& zoneId, const QDateTime& now)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    const QString startText = startDate.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + startTime;
    const QString endText = endDate.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + endTime;
    const auto start = DateTool::date(startText, format);
    const auto end = DateTool::date(endText, format);
    if (!start || !end)
        return {QStringLiteral("date_tips1"), {}, {}};
    if (DateTool::hoursBetween(*start, *end) >= 24)
        return {QStringLiteral("date_tips1"), {}, {}};
    if (*start >= *end)
        return {QStringLiteral("date_tips2"), {}, {}};
    if (startHasPassed(*start, zoneId, now))
        return {QStringLiteral("date_tips3"), {}, {}};
    const auto digits = [](QString t) {
        return t.remove(QLatin1Char('-')).remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
    };
    // The digits come from the very texts that were parsed, 16 characters cut to 12, so the result
    // matches what was checked.
    return {{}, digits(startText), digits(endText)};
}

} // namespace book_time

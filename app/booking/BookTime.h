#pragma once

// Dates and times of the cloud-meeting form: the default span of a new
// booking, the date text, typing into an "HH:mm" field and the checks of the
// submit. Pure functions of their arguments; "now" is always passed in.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace book_time {

// "00:00", "00:30", ... "23:30".
const QStringList& timeList();

// The next calendar day (not 24 hours later: days around a daylight-saving
// change have 23 or 25).
inline QDate nextDay(const QDate& day) { return day.addDays(1); }

struct DefaultSpan {
    QDate startDate;
    QDate endDate;
    QString startTime; // "HH:mm"
    QString endTime;
};

// The next half hour from `now` (its wall-clock time in the device's zone)
// and the half hour after it: 10:10 gives 10:30-11:00 today, 23:10 gives
// 23:30 today to 00:00 tomorrow, 23:30 gives 00:00-00:30 tomorrow.
DefaultSpan defaultSpan(const QDateTime& now);

// "yyyy-MM-dd" and the localised short weekday name of the day.
QString dateText(const QDate& day);

struct TimeEdit {
    // The new text; nothing when the field keeps its text.
    std::optional<QString> text;
    // Where the caret goes; nothing when it stays.
    std::optional<int> caret;
};

// One edit of an "HH:mm" field: replacing `length` characters at `location`
// by `replacement` (nothing for an edit without text). Typing overwrites a
// digit and shifts within its pair; hours above 23 and minutes above 59
// become "00"; the colon stays.
TimeEdit applyTimeEdit(const QString& text, int location, int length, const std::optional<QString>& replacement);

// The start's wall-clock reading taken in the booking's zone (`zoneId`; the
// device's zone when empty or unknown) is not after `now`. False when that
// reading does not exist in the zone.
bool startHasPassed(const QDateTime& start, const QString& zoneId, const QDateTime& now);

struct SpanCheck {
    // A localisation key when the span is refused, else empty.
    QString error;
    // Twelve digits "yyyyMMddHHmm" when accepted.
    QString startT;
    QString endT;
};

// The submit's time checks, in order: a day and time that does not parse or
// a span of 24 hours or more ("date_tips1"), an end not after the start
// ("date_tips2"), a start that in the booking's zone (`zoneId`; the device's
// zone when empty or unknown) is not after `now` ("date_tips3").
SpanCheck checkSpan(const QDate& startDate, const QString& startTime, const QDate& endDate, const QString& endTime,
                    const QString& zoneId, const QDateTime& now);

} // namespace book_time

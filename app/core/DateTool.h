#pragma once

// Date and calendar arithmetic of the booking, history and home screens. All
// of it uses the Gregorian calendar and the system's current time zone, read
// at every call; nothing is cached, so any thread may call.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

class DateTool {
public:
    // The date that `text` denotes in `format` (a Qt date-time pattern such as
    // "yyyyMMddHHmm"), read in the system zone with fixed C-locale digits and
    // names; nothing when the text does not match.
    static std::optional<QDateTime> date(const QString& text, const QString& format);

    // The instant whose wall-clock time in `to` equals the wall-clock time of
    // `date` in `from`, to the second; nothing when `to` has no such time.
    static std::optional<QDateTime> convert(const QDateTime& date, const QTimeZone& from, const QTimeZone& to);

    // The zone named by an identifier of the zone database ("Asia/Shanghai");
    // nothing for an unknown or malformed identifier. Safe for identifiers
    // from outside: they never reach the file system unless well formed.
    static std::optional<QTimeZone> timeZone(const QString& ianaId);

    // The first and the last day of the date's month, same time of day.
    static QDateTime startOfMonth(const QDateTime& date);
    static QDateTime endOfMonth(const QDateTime& date);

    static int year(const QDateTime& date);
    static int month(const QDateTime& date);
    static int day(const QDateTime& date);
    static int hour(const QDateTime& date);
    static int minute(const QDateTime& date);
    // 1 = Sunday ... 7 = Saturday.
    static int weekday(const QDateTime& date);

    // The localised name of weekday 1 (Sunday) to 7; "" for any other number.
    static QString weekdayName(int weekday, bool full);
    static QString weekdayName(const QDateTime& date, bool full);

    // Whole units from `from` to `to`, truncated toward zero (negative when
    // `to` is earlier); 0 when either date is invalid. Days count calendar
    // days at the same wall-clock time.
    static qint64 hoursBetween(const QDateTime& from, const QDateTime& to);
    static qint64 minutesBetween(const QDateTime& from, const QDateTime& to);
    static qint64 daysBetween(const QDateTime& from, const QDateTime& to);
};

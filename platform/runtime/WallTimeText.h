#pragma once

// The time text of log lines and event records, "yyyy-MM-dd HH:mm:ss" and
// optionally ".zzz", written without asking the time zone: the caller gives
// the wall-clock time as milliseconds since 1970-01-01 00:00 in its zone
// (a UTC time plus the zone's offset). The text is the one QDateTime's
// toString gives with that pattern. Header only: the event log library
// shares it with the application.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace rt {

inline QString wallTimeText(qint64 wallMsecs, bool withMillis)
{
    constexpr qint64 kDayMsecs = 86400000;
    qint64 days = wallMsecs / kDayMsecs;
    qint64 msOfDay = wallMsecs % kDayMsecs;
    if (msOfDay < 0) {
        msOfDay += kDayMsecs;
        --days;
    }
    // Gregorian date of a day count (days from civil, inverted).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const QString pattern = withMillis ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    if (year < 1 || year > 9999) // signs and widths of Qt's own
        return QDateTime::fromMSecsSinceEpoch(wallMsecs, QTimeZone::utc()).toString(pattern);

    char16_t text[23];
    auto put = [&text](int at, qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, year, 4);
    text[4] = u'-';
    put(5, month, 2);
    text[7] = u'-';
    put(8, day, 2);
    text[10] = u' ';
    put(11, msOfDay / 3600000, 2);
    text[13] = u':';
    put(14, msOfDay / 60000 % 60, 2);
    text[16] = u':';
    put(17, msOfDay / 1000 % 60, 2);
    if (!withMillis)
        return QString(reinterpret_cast<const QChar*>(text), 19);
    text[19] = u'.';
    put(20, msOfDay % 1000, 3);
    return QString(reinterpret_cast<const QChar*>(text), 23);
}

} // namespace rt

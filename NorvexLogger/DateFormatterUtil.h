#pragma once

#include <QDateTime>
#include <QString>

namespace norvex {

// Time texts of the event log, always in UTC+8 whatever the machine's zone.
class DateFormatterUtil {
public:
    // "yyyy-MM-dd HH:mm:ss.SSS"
    static QString stringFromDate(const QDateTime& date);
    // "yyyy-MM-dd", the day a log file belongs to.
    static QString dayFromDate(const QDateTime& date);
};

} // namespace norvex

#include "DateFormatterUtil.h"

namespace norvex {

namespace {

// The log service's zone has no daylight saving: a fixed offset needs no zone data.
constexpr int kOffsetSeconds = 8 * 3600;

} // namespace

QString DateFormatterUtil::stringFromDate(const QDateTime& date)
{
    return date.toOffsetFromUtc(kOffsetSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString DateFormatterUtil::dayFromDate(const QDateTime& date)
{
    return date.toOffsetFromUtc(kOffsetSeconds).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace norvex

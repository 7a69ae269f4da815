#include "DateFormatterUtil.h"

#include "runtime/WallTimeText.h"

namespace norvex {

namespace {

// The log service's zone has no daylight saving: a fixed offset needs no zone data.
constexpr qint64 kOffsetMsecs = 8 * 3600 * 1000;

} // namespace

QString DateFormatterUtil::stringFromDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return rt::wallTimeText(date.toMSecsSinceEpoch() + kOffsetMsecs, true);
}

QString DateFormatterUtil::dayFromDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return rt::wallTimeText(date.toMSecsSinceEpoch() + kOffsetMsecs, false).left(10);
}

} // namespace norvex

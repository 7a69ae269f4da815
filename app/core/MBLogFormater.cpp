#include "core/MBLogFormater.h"

#include "runtime/WallTimeText.h"

#include <QFileInfo>

#include <cstdlib>
#include <limits>
#include <string>

namespace {

int zoneOffsetAt(qint64 utcMsecs) { return QDateTime::fromMSecsSinceEpoch(utcMsecs, Qt::LocalTime).offsetFromUtc(); }

// The local zone's offset from UTC at `utcMsecs`, in seconds. Asking the zone
// reads its file's status each time, so it is asked again only for another
// minute or another TZ; a minute that holds a change of offset is asked at
// every line, so the change shows from its first millisecond.
int localOffset(qint64 utcMsecs)
{
    struct Cache {
        qint64 minute = std::numeric_limits<qint64>::min();
        int offset = 0;
        bool hasTz = false;
        std::string tz;
    };
    thread_local Cache cache;
    const qint64 minute = utcMsecs / 60000 - (utcMsecs % 60000 < 0 ? 1 : 0);
    const char* tz = std::getenv("TZ");
    const bool sameTz = tz ? cache.hasTz && cache.tz == tz : !cache.hasTz;
    if (minute == cache.minute && sameTz)
        return cache.offset;
    const int first = zoneOffsetAt(minute * 60000);
    if (first != zoneOffsetAt(minute * 60000 + 59999)) {
        cache.minute = std::numeric_limits<qint64>::min();
        return zoneOffsetAt(utcMsecs);
    }
    cache.minute = minute;
    cache.offset = first;
    cache.hasTz = tz != nullptr;
    cache.tz = tz ? tz : "";
    return first;
}

} // namespace

QString MBLogFormater::levelWord(int flag)
{
    switch (flag) {
    case 1: return QStringLiteral("Error");
    case 2: return QStringLiteral("Warning");
    case 4: return QStringLiteral("Info");
    case 8: return QStringLiteral("Debug");
    case 16: return QStringLiteral("Verbose");
    default: return QStringLiteral("Default");
    }
}

QString MBLogFormater::formatLogMessage(const LogLine& m)
{
    // Local wall-clock time with its real offset from UTC.
    int offset = 0;
    QString time;
    if (m.timestamp.isValid()) {
        const qint64 utc = m.timestamp.toMSecsSinceEpoch();
        offset = localOffset(utc);
        time = rt::wallTimeText(utc + qint64(offset) * 1000, false);
    }
    const int absMinutes = std::abs(offset) / 60;
    const char16_t offsetText[] = {u' ',
                                   offset < 0 ? u'-' : u'+',
                                   char16_t(u'0' + absMinutes / 600 % 10),
                                   char16_t(u'0' + absMinutes / 60 % 10),
                                   char16_t(u'0' + absMinutes % 60 / 10),
                                   char16_t(u'0' + absMinutes % 10)};
    time += QStringView(offsetText, 6);
    const QString file = QFileInfo(m.file).completeBaseName();
    const QString function = m.function.isEmpty() ? QStringLiteral("NoFuncMsg") : m.function;
    return time + QStringLiteral(" | ") + levelWord(m.flag) + QStringLiteral(" | ") + file + QStringLiteral(" | ") +
           QString::number(m.line) + QStringLiteral("行: ") + function + QStringLiteral(" | ") + m.message;
}

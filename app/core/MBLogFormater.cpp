#include "core/MBLogFormater.h"

#include <QFileInfo>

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
    const QDateTime local = m.timestamp.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int absMinutes = std::abs(offset) / 60;
    const QString offsetText = QStringLiteral("%1%2%3")
                                   .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                   .arg(absMinutes / 60, 2, 10, QLatin1Char('0'))
                                   .arg(absMinutes % 60, 2, 10, QLatin1Char('0'));
    const QString time = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + offsetText;
    const QString file = QFileInfo(m.file).completeBaseName();
    const QString function = m.function.isEmpty() ? QStringLiteral("NoFuncMsg") : m.function;
    return time + QStringLiteral(" | ") + levelWord(m.flag) + QStringLiteral(" | ") + file + QStringLiteral(" | ") +
           QString::number(m.line) + QStringLiteral("行: ") + function + QStringLiteral(" | ") + m.message;
}

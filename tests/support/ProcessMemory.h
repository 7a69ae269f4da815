#pragma once

// A memory figure of a process as the kernel reports it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace testsupport {

// The field ("VmRSS", "VmHWM", ...) of /proc/<pid>/status in bytes, for a
// process id or "self"; 0 when it cannot be read.
inline std::uint64_t processMemoryBytes(const QString& pid, const char* field)
{
    QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

} // namespace testsupport

#pragma once

// A memory figure of a process as the kernel reports it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZT_TEST_ADDRESS_SANITIZER 1
#endif

#ifdef ZT_TEST_ADDRESS_SANITIZER
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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

// The memory this process holds of its own, for bounds on its growth: its
// resident anonymous memory. Under AddressSanitizer that also holds the freed
// blocks the sanitizer keeps back to catch late uses (up to 256 MB) and the
// red zones around every block: there it is the bytes allocated and not yet
// freed, as the sanitizer counts them.
inline std::uint64_t ownMemoryBytes()
{
#ifdef ZT_TEST_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    return processMemoryBytes(QStringLiteral("self"), "RssAnon");
#endif
}

} // namespace testsupport

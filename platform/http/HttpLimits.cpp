#include "http/HttpLimits.h"

#include <algorithm>
#include <limits>

namespace http_limits {

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;

HttpExchange::Limits limits(qint64 head, qint64 body, int silenceMs, int deadlineMs, int redirects)
{
    HttpExchange::Limits l;
    l.maxHeadBytes = head;
    l.maxBodyBytes = body;
    l.silenceMs = silenceMs;
    l.deadlineMs = deadlineMs;
    l.maxRedirects = redirects;
    return l;
}

} // namespace

HttpExchange::Limits mediaServer(int timeoutMs)
{
    // The time-out bounds the whole exchange: a publish or play that has no
    // answer by then has failed, however its bytes come.
    return limits(16 * kKiB, 512 * kKiB, timeoutMs, timeoutMs, 0);
}

HttpExchange::Limits mediaConfiguration(int timeoutMs)
{
    return limits(16 * kKiB, 1 * kMiB, timeoutMs, 2 * timeoutMs, 0);
}

HttpExchange::Limits image(int silenceMs)
{
    return limits(32 * kKiB, 16 * kMiB, silenceMs > 0 ? silenceMs : 15000, 60000, 3);
}

HttpExchange::Limits avatar()
{
    return limits(32 * kKiB, 2 * kMiB, 5000, 15000, 3);
}

HttpExchange::Limits qrPage()
{
    return limits(32 * kKiB, 1 * kMiB, 15000, 30000, 3);
}

HttpExchange::Limits logUpload(qint64 uploadBytes)
{
    // Log files may be large: the whole exchange may take as long as the upload
    // needs at 32 KiB/s, plus two minutes. A minute of silence lets the service
    // take in a large upload before it answers.
    constexpr qint64 kSlowestBytesPerSecond = 32 * kKiB;
    const qint64 bytes = std::clamp<qint64>(uploadBytes, 0, qint64(1) << 40);
    const qint64 sendingMs = bytes * 1000 / kSlowestBytesPerSecond;
    const int deadlineMs = int(std::min<qint64>(120000 + sendingMs, std::numeric_limits<int>::max()));
    return limits(16 * kKiB, 64 * kKiB, 60000, deadlineMs, 0);
}

} // namespace http_limits

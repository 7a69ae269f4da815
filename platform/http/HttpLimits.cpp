#include "http/HttpLimits.h"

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

} // namespace http_limits

#pragma once

// Sends the requests of the target set over HTTP (HttpExchange): maps a
// target to its address, method, header fields and body, sends it without
// cookies, with a transfer time-out, a deadline and bounds on the reply's
// header and body, saves downloads, and lets every plugin see the request and
// its outcome. A reply with any status is a success here; the caller decides
// what the status means. A reply cut short or not HTTP is a transport failure.

#include "data/NetworkPlugin.h"
#include "data/ZuvanAPI.h"
#include "runtime/Observable.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class ZuvanProvider {
public:
    static constexpr int defaultTransferTimeoutMs = 15000;
    // A whole request, however its bytes trickle in.
    static constexpr int defaultDeadlineMs = 60000;
    // Far above any reply of the service; a larger one is cut.
    static constexpr qint64 defaultMaxReplyBytes = 4 * 1024 * 1024;

    // Made and destroyed on the main thread. `transferTimeoutMs`: the request
    // fails when no data moves for that long; `deadlineMs`: when it has not
    // ended after that long; `maxReplyBytes`: as soon as its body is larger
    // (its header has a bound of its own).
    explicit ZuvanProvider(std::vector<std::shared_ptr<NetworkPlugin>> plugins,
                           int transferTimeoutMs = defaultTransferTimeoutMs, int deadlineMs = defaultDeadlineMs,
                           qint64 maxReplyBytes = defaultMaxReplyBytes);
    ~ZuvanProvider();

    ZuvanProvider(const ZuvanProvider&) = delete;
    ZuvanProvider& operator=(const ZuvanProvider&) = delete;

    // Cold: every subscription sends the request again (from any thread; the
    // request starts on the main thread). The outcome arrives on the main
    // thread; disposing of the subscription cancels the request. A request
    // that cannot be built logs an error and fails without being sent.
    rx::Single<NetworkResponse> request(const ZuvanAPI& target) const;

    int transferTimeoutMs() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

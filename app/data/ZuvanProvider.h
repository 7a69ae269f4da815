#pragma once

// Sends the requests of the target set over HTTP: maps a target to its
// address, method, header fields and body, sends it without cookies and with
// a transfer time-out, saves downloads, and lets every plugin see the request
// and its outcome. A reply with any status is a success here; the caller
// decides what the status means.

#include "data/NetworkPlugin.h"
#include "data/ZuvanAPI.h"
#include "runtime/Observable.h"

#include <memory>
#include <vector>

class QNetworkAccessManager;

class ZuvanProvider {
public:
    static constexpr int defaultTransferTimeoutMs = 15000;

    // Made and destroyed on the main thread. `transferTimeoutMs`: the request
    // fails when no data moves for that long.
    explicit ZuvanProvider(std::vector<std::shared_ptr<NetworkPlugin>> plugins,
                           int transferTimeoutMs = defaultTransferTimeoutMs);
    ~ZuvanProvider();

    ZuvanProvider(const ZuvanProvider&) = delete;
    ZuvanProvider& operator=(const ZuvanProvider&) = delete;

    // Cold: every subscription sends the request again (from any thread; the
    // request starts on the main thread). The outcome arrives on the main
    // thread; disposing of the subscription cancels the request. A request
    // that cannot be built logs an error and fails without being sent.
    rx::Single<NetworkResponse> request(const ZuvanAPI& target) const;

    int transferTimeoutMs() const;
    QNetworkAccessManager& manager() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

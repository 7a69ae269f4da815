#pragma once

#include "data/NetworkPlugin.h"
#include "runtime/Clock.h"

#include <cstdint>
#include <map>

// Writes an event record (type 3) for every REST request when it is about to
// be sent, and one for its reply or its failure, with the time in between.
// Secrets are replaced before anything is recorded. Main thread only.
class NetworkLogReportPlugin final : public NetworkPlugin {
public:
    void willSend(const NetworkRequest& request, const ZuvanAPI& target) override;
    void didReceive(const NetworkRequest& request, const Result& result, const ZuvanAPI& target) override;

    // Requests sent and not yet answered.
    std::size_t pendingCount() const { return startTimes.size(); }

private:
    // When each request in flight was about to be sent, by request identity,
    // so that two requests to one address keep their own times.
    std::map<std::uint64_t, rt::SteadyTime> startTimes;
};

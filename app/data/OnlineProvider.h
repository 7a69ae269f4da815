#pragma once

#include "data/ZuvanProvider.h"
#include "runtime/Observable.h"

#include <memory>

// Holds requests back until the network's reachability has been reported
// once (whatever the value), then sends them through the provider.
class OnlineProvider {
public:
    OnlineProvider(rx::Observable<bool> online, std::shared_ptr<ZuvanProvider> provider);

    // True while the network is reachable; replays its latest value.
    const rx::Observable<bool> online;
    const std::shared_ptr<ZuvanProvider> provider;

    // Cold: each subscription waits for the first value of `online`, then sends.
    rx::Single<NetworkResponse> request(const ZuvanAPI& target) const;
};

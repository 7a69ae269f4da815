#pragma once

#include "data/NetworkError.h"
#include "data/NetworkRequest.h"
#include "data/NetworkResponse.h"

#include <variant>

class ZuvanAPI;

// Sees every REST request that is sent and its outcome, on the main thread,
// before the caller does. Never changes either.
class NetworkPlugin {
public:
    // A reply with any status, or a failure of the transport.
    using Result = std::variant<NetworkResponse, NetworkError>;

    virtual ~NetworkPlugin() = default;
    virtual void willSend(const NetworkRequest& request, const ZuvanAPI& target) = 0;
    virtual void didReceive(const NetworkRequest& request, const Result& result, const ZuvanAPI& target) = 0;
};

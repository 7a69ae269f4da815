#pragma once

#include "data/NetworkPlugin.h"

#include <QString>

#include <functional>

// Console lines for every REST request: the request with its body, the reply
// with its body, or the failure. Secrets are replaced. Debug output only.
class NetworkLoggerPlugin final : public NetworkPlugin {
public:
    using Output = std::function<void(const QString& line)>;

    // Without an output the lines go to the debug message handler.
    explicit NetworkLoggerPlugin(Output output = {});

    void willSend(const NetworkRequest& request, const ZuvanAPI& target) override;
    void didReceive(const NetworkRequest& request, const Result& result, const ZuvanAPI& target) override;

private:
    Output output_;
};

#pragma once

#include <nlohmann/json_fwd.hpp>

// A receiver of the push socket's messages of one data type. Both calls come
// on the GUI thread.
class SocketServiceDelegate {
public:
    virtual ~SocketServiceDelegate() = default;

    // One message the server pushed: the whole top-level JSON object.
    virtual void didReceiveMessage(const nlohmann::json& message) = 0;
    // The connection was lost.
    virtual void didDisconnect() = 0;
};

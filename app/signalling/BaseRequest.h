#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>

// The base of every signalling request: which reply it waits for, which
// handler chain takes it, and which action forms meeting requests use.
class BaseRequest {
public:
    // Every field zero or null.
    BaseRequest();
    // Waits for `recvType`; meeting requests made this way use their "_srs_"
    // action forms (serverType 1).
    explicit BaseRequest(const QString& recvType);
    virtual ~BaseRequest();

    BaseRequest(const BaseRequest&) = default;
    BaseRequest& operator=(const BaseRequest&) = default;

    // Action of the awaited reply; the key of the request's one-shot callback.
    QString recvType;
    // Group: 0 base, 1 user, 2 meeting, 3 direct call.
    std::uint64_t reqType = 0;
    // Not 0: meeting requests use the "_srs_" forms of their actions.
    std::uint64_t serverType = 0;
    // Member within the group.
    std::uint64_t reqSubType = 0;
    // Window mode of room-control requests.
    QString winMode;
    // Remote streams wanted (an array); null until set.
    nlohmann::json remoteVideo;
};

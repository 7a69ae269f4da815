#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <memory>

class RtcMediaConnection;

// One publish exchange with the media server (the own camera and microphone,
// or a shared screen), kept in the publish retry queue until it succeeds or
// is given up. Its key in the queue is `number`.
struct SendSrsPublishParam {
    bool isShare = false;
    QString srsUrl;
    QString srsPort;
    QString number;
    std::int64_t audioCount = 1;
    std::int64_t videoCount = 0;
    // One object per video layer: "Width", "Height" (integers), "type".
    nlohmann::json videoInfo = nlohmann::json::array();
    QString roomId;
    QString sdp;
    std::int64_t retryCount = 0;
    // Seconds since 1970 of the last failure; 0 before the first one.
    double curTimeStamp = 0;

    // The connection whose offer this is: its answer goes there only, and
    // the record is dropped once that connection is closed or replaced.
    std::weak_ptr<RtcMediaConnection> connection;
    // A send is waiting for its reply; never sent twice at once.
    bool inFlight = false;
};

#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class RtcMediaConnection;

// One play exchange with the media server (a member's audio or video), kept
// in the play retry queue until it succeeds or is given up. Its key in the
// queue is `number` with `playType`.
struct SendSrsPlayParam {
    // Key of the pull connection: the member number, or "number:height" for video.
    QString conId;
    QString nickName;
    QString srsUrl;
    QString srsPort;
    QString number;
    QString selfNumber;
    QString playType; // "Audio" or "Video"
    std::int64_t width = 0;
    std::int64_t height = 0;
    QString type;
    QString roomId;
    QString sdp;
    std::int64_t retryCount = 0;
    double curTimeStamp = 0;

    std::weak_ptr<RtcMediaConnection> connection;
    bool inFlight = false;
};

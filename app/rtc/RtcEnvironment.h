#pragma once

#include "media/AcvConference.h"
#include "media/AcvP2P.h"

#include <nlohmann/json_fwd.hpp>

// What the managers of the real-time layer read of the facade that owns
// them. The facade implements it and hands itself to both managers when it
// is created.
class RtcEnvironment {
public:
    virtual ~RtcEnvironment();

    // Logs one record (a "message" and keys of its own) through the
    // application's log function; nothing happens without one.
    virtual void report(const nlohmann::json& record) const = 0;
    // The media configurations currently in force.
    virtual AcvP2P acvP2P() const = 0;
    virtual AcvConference acvConference() const = 0;
    // Selects the screen-capture path of shares, with the system's abilities.
    virtual bool debugOSTag() const = 0;
    // The selected camera: it delivers portrait frames; it is the room
    // device's virtual camera. Any thread.
    virtual bool isPortraitCapture() const = 0;
    virtual bool isBYOMCaptureDevice() const = 0;
    // Around a meeting share: the room device's camera feed stops once the
    // screen is captured, and the meeting's camera resumes after the share.
    virtual void stopBYOMCameraCapture() = 0;
    virtual void resumeRoomCameraCapture() = 0;
};

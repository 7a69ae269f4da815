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
};

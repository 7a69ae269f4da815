#pragma once

#include "media/AcvValue.h"

// Media configuration of direct calls. A default record holds the built-in values.
struct AcvP2P {
    AcvValue encodeDesktop;
    AcvValue encodeCamera;
    AcvValue colDesktop;
    AcvValue colCamera;

    AcvP2P();
    AcvP2P(AcvValue encodeDesktop, AcvValue encodeCamera, AcvValue colDesktop, AcvValue colCamera);

    bool operator==(const AcvP2P&) const = default;
};

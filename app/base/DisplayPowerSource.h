#pragma once

// Tells when the displays go to sleep and wake. Handlers run on the main
// thread.

#include <functional>

class DisplayPowerSource {
public:
    virtual ~DisplayPowerSource();

    virtual void observe(std::function<void()> didSleep, std::function<void()> didWake) = 0;
};

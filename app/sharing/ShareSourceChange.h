#pragma once

// A switch of the shared source from one window to another, recorded when the
// switch starts and read by its result.

#include <cstdint>

struct ShareSourceChange {
    std::int32_t fromWinID = 0;
    std::int32_t fromPid = 0;
    bool fromPlaySwitch = false;
    std::int32_t toWinID = 0;
    std::int32_t toPid = 0;
    bool toPlaySwitch = false;
};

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

// Another window of the shared program standing in for a shared window that
// is gone (not a presentation of it): what was drawn over the gone window
// does not belong to the one that follows.
class SourceStandIn {
public:
    // True once for each window that comes to stand in for the source.
    bool replacedBy(std::int32_t sourceWindowID, std::int32_t activeWindowID, bool isPresentationMode)
    {
        if (activeWindowID < 1 || activeWindowID == sourceWindowID || isPresentationMode)
            return false;
        if (standIn_ == activeWindowID)
            return false;
        standIn_ = activeWindowID;
        return true;
    }
    void reset() { standIn_ = 0; }

private:
    std::int32_t standIn_ = 0;
};

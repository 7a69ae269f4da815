#pragma once

// The share picker window (screens and windows) as an owner of a share opens
// it.

#include "sharing/ShareModels.h"

#include <functional>

class SharePickerPort {
public:
    using StartCallback = std::function<void(const ShareWindowViewModelPtr&, bool isShareVoice, bool isFluency)>;
    virtual ~SharePickerPort();
    // Opens (or brings forward) the picker with the running share selected.
    virtual void open(const ShareWindowViewModelPtr& selVM, bool isFluency, bool isShareVoice,
                      StartCallback startCallback) = 0;
    virtual bool isOpen() const = 0;
    // The fluency and system-audio check boxes.
    virtual void setChecks(bool isFluency, bool isShareVoice) = 0;
    virtual void close() = 0;
};

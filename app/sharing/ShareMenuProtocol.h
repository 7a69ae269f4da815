#pragma once

// What the share control bar tells the screen that owns the share: every
// press of its buttons and menus, its expanding and collapsing, and each
// state of the watched shared window. An owner implements only what it
// offers; the others do nothing.

#include "core/AudioDeviceList.h"

#include <memory>

class CaptureDevice;
class SharedWindowState;

class ShareMenuProtocol {
public:
    virtual ~ShareMenuProtocol();
    virtual void didEndShare() {}
    virtual void didManualEndShare() {}
    virtual void didPauseShare() {}
    virtual void didResumeShare() {}
    virtual void didNewShare() {}
    virtual void didClickMember() {}
    virtual void didClickChat() {}
    virtual void showWhiteboardTool() {}
    virtual void didClickVideo(bool /*isBan*/) {}
    virtual void didClickMic(bool /*isBan*/) {}
    virtual void didSelectSpeaker(const AudioDevice& /*device*/) {}
    virtual void didStopReceiveAudio() {}
    virtual void didSelectMic(const AudioDevice& /*device*/) {}
    virtual void didSelectCamera(const std::shared_ptr<CaptureDevice>& /*device*/) {}
    virtual void didChangeFluency(bool /*isFluency*/) {}
    virtual void didChangeShareVoice(bool /*isShareVoice*/) {}
    virtual void didShowShareMenu() {}
    virtual void didHideShareMenu() {}
    virtual void didHighShareChangeMode(const SharedWindowState& /*state*/) {}
};

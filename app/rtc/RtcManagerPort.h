#pragma once

#include "rtc/RtcMediaManagerPort.h"

#include "media/CallCodes.h"

#include <cstdint>
#include <memory>

class XmppSDPItem;
class XmppUserItem;

// The direct-call manager as the facade drives it.
class RtcManagerPort : public RtcMediaManagerPort {
public:
    ~RtcManagerPort() override;

    // The received call offer not yet answered.
    virtual std::shared_ptr<XmppSDPItem> recvSDP() const = 0;
    // The logged-in user's record.
    virtual void setCurUser(std::shared_ptr<XmppUserItem> user) = 0;
    // Drops the statistics, peers, connections and call state.
    virtual void clearResource() = 0;
    // Forgets the identifier of the current call.
    virtual void clearSid() = 0;

    // Direct-call commands; results come through the listeners (a dial) or
    // the completion (an answer).
    virtual void call(const QString& number, CallMediaMode mode) = 0;
    virtual void hangup() = 0;
    virtual void accept(CallMediaMode mode, CallResultHandler complete) = 0;
    virtual void refuse() = 0;
    // Refuses the unanswered offer of `number` as busy; a call in progress
    // and another caller's offer stay as they are.
    virtual void refuseBusy(const QString& number) = 0;

    // --- Sharing the screen in the call ---
    // Tells the peer, stops the camera and captures the source.
    virtual void startDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) = 0;
    virtual void switchShareWindow(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) = 0;
    // Tells the peer the share pauses (true) or resumes (false).
    virtual void sendShareStatus(bool pause) = 0;
    // Stores the source and captures it; captures the stored one again.
    virtual void startShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) = 0;
    virtual void startCapturing() = 0;
    // The share-stop notice and the return to camera sizes.
    virtual void sendShareAction() = 0;
    // A desktop share outside a call (projection), and its new source (a
    // switch that reports no result).
    virtual void startP2PDesktopShare(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) = 0;
    virtual void updateShareSource(std::int64_t desktopId, std::int64_t processId, bool isScreen, bool isFluency) = 0;
    // A direct share to the resolved target.
    virtual void startWirelessShare(std::shared_ptr<XmppUserItem> target, std::int64_t desktopId,
                                    std::int64_t processId, bool isScreen, bool isFluency, bool isCloseMic,
                                    bool isCloseVideo, bool isRecvAudio) = 0;
    // The call's desktop capture on the framework path: its smoothness, and
    // its stop (a pause or the end of the share).
    virtual void setupFluencyPreferred(bool isFluency) = 0;
    virtual void stopScreenShare() = 0;
};

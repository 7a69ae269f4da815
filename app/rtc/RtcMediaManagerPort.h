#pragma once

#include "media/LoginCodes.h"

#include "runtime/Observable.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class CaptureDevice;
class QWidget;
class RTCClientProtocol;
class RtcEnvironment;
class ShareInputProtocol;
class XMPPClientPort;

// What the facade does alike with both managers. Each manager raises its
// events on its own listener set, under its own lock, on its own thread.
class RtcMediaManagerPort {
public:
    virtual ~RtcMediaManagerPort();

    // Wiring, done once by the facade when it is created.
    virtual void setXmppClient(std::shared_ptr<XMPPClientPort> xmppClient) = 0;
    virtual void setEnvironment(std::weak_ptr<RtcEnvironment> environment) = 0;
    // Subscribes or ends the manager's notifications (its own owner key).
    virtual void registerXmppCallbacks() = 0;
    virtual void removeXmppCallbacks() = 0;

    // The manager's own listener set: no duplicates, held weakly.
    virtual void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) = 0;
    virtual void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) = 0;
    // Held weakly; null clears it.
    virtual void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) = 0;
    virtual void setDebugOSTag(bool tag) = 0;

    // The manager's presence: the current value first, then every change.
    virtual rx::Observable<RTCPresenceStatus> presenceSubject() const = 0;
    // Identifier of the current call or meeting connection.
    virtual std::optional<QString> sid() const = 0;
    // True: a 1 s statistics timer; false: stops and drops it.
    virtual void startMediaStats(bool start) = 0;

    // --- Devices of the call or meeting, steered by the facade ---
    // Setting a mute is itself the action: the manager mutes or unmutes and
    // tells the other side (the camera only tells; the facade runs capture).
    virtual bool muteSpeaker() const = 0;
    virtual bool muteMic() const = 0;
    virtual void setMuteSpeaker(bool mute) = 0;
    virtual void setMuteMic(bool mute) = 0;
    virtual void setMuteVideo(bool mute) = 0;
    // The audio device (the audio module's id) of this call or meeting, set
    // through its publish connection; dropped while there is none. The
    // system's default device is left alone.
    virtual void setSpeakerIndex(std::uint32_t deviceId) = 0;
    virtual void setMicrophoneIndex(std::uint32_t deviceId) = 0;
    // The camera capture: stop, or start with the given camera (null: the
    // capture picks one).
    virtual void stopCapture() = 0;
    virtual void startCapture(std::shared_ptr<CaptureDevice> device) = 0;
    // The local camera preview (null when there is none) and its mirroring,
    // which a running camera takes at once.
    virtual QWidget* localVideoView() const = 0;
    virtual void setLocalVideoMirror(bool isMirror) = 0;

    // As the process quits (main thread): every capture stops and every
    // connection closes before this returns; nothing is delivered afterwards.
    virtual void shutdownMedia() = 0;
};

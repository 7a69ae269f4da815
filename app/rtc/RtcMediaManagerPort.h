#pragma once

#include "media/LoginCodes.h"

#include "runtime/Observable.h"

#include <QString>

#include <memory>
#include <optional>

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
};

/*
 * Provides a room manager that accepts its collaborators and answers state queries with fixed
 * empty values. The base template implements the calls over whatever port it is given, and the
 * final class adds the room-specific ones. Both keep their stored fields under one protected
 * mutex, while the presence relay is used outside it.
 */
#pragma once

#include "rtc/MultiDelegateSet.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcRoomManagerPort.h"
#include "rtc/ShareInputProtocol.h"

#include "runtime/Subjects.h"

#include <mutex>

// Stand-in for the meeting manager until it lands: it
// keeps what the facade hands it and holds no meeting, so the facade's
// state queries read "nothing in progress".
template <class Port>
class IdleManagerBase : public Port {
public:
    void setXmppClient(std::shared_ptr<XMPPClientPort> client) override
    {
        std::lock_guard guard(mutex);
        xmppClient = std::move(client);
    }
    // Held weakly: the environment RTCClient passes is itself, and it holds this manager, so a
    // strong reference would keep both alive for good.
    void setEnvironment(std::weak_ptr<RtcEnvironment> env) override
    {
        std::lock_guard guard(mutex);
        environment = std::move(env);
    }
    // Nothing is registered, so there is nothing to remove either; the pair may be called in any
    // order.
    void registerXmppCallbacks() override {}
    void removeXmppCallbacks() override {}
    void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override
    {
        std::lock_guard guard(mutex);
        signalDelegates.add(delegate);
    }
    void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override
    {
        std::lock_guard guard(mutex);
        signalDelegates.remove(delegate);
    }
    void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) override
    {
        std::lock_guard guard(mutex);
        shareDelegate = delegate;
    }
    void setDebugOSTag(bool) override {}
    rx::Observable<RTCPresenceStatus> presenceSubject() const override { return presence.asObservable(); }
    std::optional<QString> sid() const override { return std::nullopt; }
    void startMediaStats(bool) override {}

protected:
    mutable std::mutex mutex;
    std::shared_ptr<XMPPClientPort> xmppClient;
    std::weak_ptr<RtcEnvironment> environment;
    MultiDelegateSet signalDelegates;
    std::weak_ptr<ShareInputProtocol> shareDelegate;
    // Starts online, and resetStatus() in the class below sets it to online again, so subscribers
    // there see no other status.
    rx::Relay<RTCPresenceStatus> presence{RTCPresenceStatus::online};
};

class IdleRtcRoomManager final : public IdleManagerBase<RtcRoomManagerPort> {
public:
    std::shared_ptr<XmppJoinRoomItem> roomModule() const override { return nullptr; }
    std::optional<QString> roomNumber() const override { return std::nullopt; }
    std::optional<QString> shareNumber() const override { return std::nullopt; }
    bool muteVideo() const override { return false; }
    bool isVideoDataDeleted() const override;
    void setIsVideoDataDeleted(bool deleted) override;
    void setCurJid(const std::optional<QString>& jid) override;
    std::optional<QString> token() const override;
    void setToken(const std::optional<QString>& token) override;
    // Done without the mutex, so a subscriber that calls back into this manager does not meet a
    // lock its own thread holds.
    void resetStatus() override { presence.accept(RTCPresenceStatus::online); }
    void cleanRoomResource() override {}

private:
    bool videoDataDeleted = false;
    std::optional<QString> curJid;
    std::optional<QString> token_;
};

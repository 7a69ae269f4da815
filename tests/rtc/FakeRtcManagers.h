#pragma once

// Both managers as the facade sees them: they record their calls in the
// shared log ("p2p ..." and "room ..."), keep scriptable state and raise
// events on their own listener sets as the real managers do.

#include "rtc/MultiDelegateSet.h"
#include "rtc/RTCClientProtocol.h"
#include "rtc/RtcManagerPort.h"
#include "rtc/RtcRoomManagerPort.h"
#include "rtc/ShareInputProtocol.h"
#include "support/CallLog.h"

#include "runtime/Subjects.h"

#include <memory>
#include <mutex>

namespace rtctest {

// What both fakes share: the log, the listener set and the presence.
template <class Port>
class FakeManagerBase : public Port {
public:
    FakeManagerBase(QString name, std::shared_ptr<testsupport::CallLog> log, RTCPresenceStatus initial)
        : presence(initial), name_(std::move(name)), log_(std::move(log))
    {
    }

    void setXmppClient(std::shared_ptr<XMPPClientPort> client) override
    {
        note("setXmppClient");
        xmppClient = std::move(client);
    }
    void setEnvironment(std::weak_ptr<RtcEnvironment> env) override
    {
        note("setEnvironment");
        environment = std::move(env);
    }
    void registerXmppCallbacks() override { note("registerXmppCallbacks"); }
    void removeXmppCallbacks() override { note("removeXmppCallbacks"); }
    void addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override
    {
        note("addDelegate");
        std::lock_guard guard(lock);
        delegates.add(delegate);
    }
    void removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate) override
    {
        note("removeDelegate");
        std::lock_guard guard(lock);
        delegates.remove(delegate);
    }
    void setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate) override
    {
        note("setShareDelegate");
        shareDelegate = delegate;
    }
    void setDebugOSTag(bool tag) override { note(tag ? "setDebugOSTag true" : "setDebugOSTag false"); }
    rx::Observable<RTCPresenceStatus> presenceSubject() const override { return presence.asObservable(); }
    std::optional<QString> sid() const override { return sidValue; }
    void startMediaStats(bool start) override { note(start ? "startMediaStats true" : "startMediaStats false"); }

    // Raises one event on this manager's listeners.
    template <class Event>
    void raise(Event&& event)
    {
        notifyDelegates<RTCClientProtocol>(lock, delegates, std::forward<Event>(event));
    }
    std::size_t delegateCount()
    {
        std::lock_guard guard(lock);
        return delegates.count();
    }

    std::shared_ptr<XMPPClientPort> xmppClient;
    std::weak_ptr<RtcEnvironment> environment;
    std::weak_ptr<ShareInputProtocol> shareDelegate;
    std::optional<QString> sidValue;
    rx::Relay<RTCPresenceStatus> presence;

protected:
    void note(const QString& what) { log_->add(name_ + QLatin1Char(' ') + what); }

    const QString name_;
    const std::shared_ptr<testsupport::CallLog> log_;
    std::mutex lock;
    MultiDelegateSet delegates;
};

class FakeRtcManager final : public FakeManagerBase<RtcManagerPort> {
public:
    explicit FakeRtcManager(std::shared_ptr<testsupport::CallLog> log,
                            RTCPresenceStatus initial = RTCPresenceStatus::online)
        : FakeManagerBase(QStringLiteral("p2p"), std::move(log), initial)
    {
    }

    std::shared_ptr<XmppSDPItem> recvSDP() const override { return recvSDPValue; }
    void setCurUser(std::shared_ptr<XmppUserItem> user) override
    {
        note("setCurUser");
        curUser = std::move(user);
    }
    void clearResource() override { note("clearResource"); }
    void call(const QString&, CallMediaMode) override { note("call"); }
    void hangup() override { note("hangup"); }
    void accept(CallMediaMode, CallResultHandler) override { note("accept"); }
    void refuse() override { note("refuse"); }

    std::shared_ptr<XmppSDPItem> recvSDPValue;
    std::shared_ptr<XmppUserItem> curUser;
};

class FakeRtcRoomManager final : public FakeManagerBase<RtcRoomManagerPort> {
public:
    explicit FakeRtcRoomManager(std::shared_ptr<testsupport::CallLog> log,
                                RTCPresenceStatus initial = RTCPresenceStatus::online)
        : FakeManagerBase(QStringLiteral("room"), std::move(log), initial)
    {
    }

    std::shared_ptr<XmppJoinRoomItem> roomModule() const override { return nullptr; }
    std::optional<QString> roomNumber() const override { return roomNumberValue; }
    std::optional<QString> shareNumber() const override { return shareNumberValue; }
    bool muteVideo() const override { return muteVideoValue; }
    bool isVideoDataDeleted() const override { return videoDataDeleted; }
    void setIsVideoDataDeleted(bool deleted) override { videoDataDeleted = deleted; }
    void setCurJid(const std::optional<QString>& jid) override
    {
        note("setCurJid");
        curJid = jid;
    }
    std::optional<QString> token() const override { return tokenValue; }
    void setToken(const std::optional<QString>& token) override
    {
        note("setToken");
        tokenValue = token;
    }
    void resetStatus() override
    {
        note("resetStatus");
        presence.accept(RTCPresenceStatus::online);
    }
    void cleanRoomResource() override { note("cleanRoomResource"); }

    std::optional<QString> roomNumberValue;
    std::optional<QString> shareNumberValue;
    bool muteVideoValue = false;
    bool videoDataDeleted = false;
    std::optional<QString> curJid;
    std::optional<QString> tokenValue;
};

} // namespace rtctest

#include "rtc/IdleRtcManagers.h"

#include "rtc/RTCClientProtocol.h"
#include "rtc/ShareInputProtocol.h"

void IdleRtcManager::setXmppClient(std::shared_ptr<XMPPClientPort> client)
{
    std::lock_guard guard(mutex);
    xmppClient = std::move(client);
}

void IdleRtcManager::setEnvironment(std::weak_ptr<RtcEnvironment> env)
{
    std::lock_guard guard(mutex);
    environment = std::move(env);
}

void IdleRtcManager::addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    std::lock_guard guard(mutex);
    signalDelegates.add(delegate);
}

void IdleRtcManager::removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    std::lock_guard guard(mutex);
    signalDelegates.remove(delegate);
}

void IdleRtcManager::setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate)
{
    std::lock_guard guard(mutex);
    shareDelegate = delegate;
}

void IdleRtcManager::setCurUser(std::shared_ptr<XmppUserItem> user)
{
    std::lock_guard guard(mutex);
    curUser = std::move(user);
}

void IdleRtcRoomManager::setXmppClient(std::shared_ptr<XMPPClientPort> client)
{
    std::lock_guard guard(mutex);
    xmppClient = std::move(client);
}

void IdleRtcRoomManager::setEnvironment(std::weak_ptr<RtcEnvironment> env)
{
    std::lock_guard guard(mutex);
    environment = std::move(env);
}

void IdleRtcRoomManager::addDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    std::lock_guard guard(mutex);
    signalDelegates.add(delegate);
}

void IdleRtcRoomManager::removeDelegate(const std::shared_ptr<RTCClientProtocol>& delegate)
{
    std::lock_guard guard(mutex);
    signalDelegates.remove(delegate);
}

void IdleRtcRoomManager::setShareDelegate(const std::shared_ptr<ShareInputProtocol>& delegate)
{
    std::lock_guard guard(mutex);
    shareDelegate = delegate;
}

bool IdleRtcRoomManager::isVideoDataDeleted() const
{
    std::lock_guard guard(mutex);
    return videoDataDeleted;
}

void IdleRtcRoomManager::setIsVideoDataDeleted(bool deleted)
{
    std::lock_guard guard(mutex);
    videoDataDeleted = deleted;
}

void IdleRtcRoomManager::setCurJid(const std::optional<QString>& jid)
{
    std::lock_guard guard(mutex);
    curJid = jid;
}

std::optional<QString> IdleRtcRoomManager::token() const
{
    std::lock_guard guard(mutex);
    return token_;
}

void IdleRtcRoomManager::setToken(const std::optional<QString>& token)
{
    std::lock_guard guard(mutex);
    token_ = token;
}

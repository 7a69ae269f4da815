/*
 * Stores and returns the few values a room manager without a meeting is given, each access under
 * the mutex inherited from the base, with getters returning copies made while the lock is held.
 */
#include "rtc/IdleRtcManagers.h"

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

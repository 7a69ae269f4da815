/*
 * Announces the shared surface's record through a notification token: the record is packed into
 * one state word, set on the token and then posted. create() registers the token first, so a store
 * that exists has one, and persist() thins out the unforced posts.
 */
#include "room_device/SharedSurfaceMetadataStore.h"

#include "notify/StateNotifier.h"
#include "runtime/Clock.h"

SharedSurfaceMetadataStore::SharedSurfaceMetadataStore(std::unique_ptr<notify::StateNotifier> token)
    : token_(std::move(token))
{
}

SharedSurfaceMetadataStore::~SharedSurfaceMetadataStore() = default;

std::unique_ptr<SharedSurfaceMetadataStore> SharedSurfaceMetadataStore::create(SharedVideoOutputError* error)
{
    int status = 0;
    auto token = notify::StateNotifier::registerCheck(surface::notificationName(), &status);
    if (!token) {
        if (error)
            *error = SharedVideoOutputError::unableToCreateSharedBuffer(
                QStringLiteral("无法注册 Darwin notify，状态码：%1。").arg(unsigned(status)));
        return nullptr;
    }
    return std::unique_ptr<SharedSurfaceMetadataStore>(new SharedSurfaceMetadataStore(std::move(token)));
}

void SharedSurfaceMetadataStore::persist(const SharedSurfaceMetadata& metadata, bool force)
{
    // The monotonic clock: a wall clock set back would hold posts back.
    const auto now = rt::monotonicNow();
    if (!force && lastPersistTime_ && now - *lastPersistTime_ < minimumPersistInterval)
        return;
    // A forced post restarts the interval too: an unforced one 100 ms after it is dropped, not
    // queued.
    lastPersistTime_ = now;
    // State before post, so that whoever the post wakes finds the new word.
    token_->setState(surface::stateWord(metadata));
    token_->post();
}

const std::string& SharedSurfaceMetadataStore::notificationName() const { return token_->name(); }

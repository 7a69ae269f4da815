#pragma once

#include "room_device/SharedVideoOutputError.h"
#include "surface/SharedSurfaceLayout.h"

#include <chrono>
#include <memory>
#include <optional>

namespace notify {
class StateNotifier;
}

using SharedSurfaceMetadata = surface::SharedSurfaceMetadata;

// The application's writer of the surface announcement: packs the record
// into the shared state word and posts it, at most every 0.25 s unless forced.
class SharedSurfaceMetadataStore {
public:
    ~SharedSurfaceMetadataStore();

    // Registers the notification; null with the error when that fails.
    static std::unique_ptr<SharedSurfaceMetadataStore> create(SharedVideoOutputError* error);

    // Posts the record's state word unless an unforced post comes within
    // 0.25 s (monotonic) of the last one. The first post always goes.
    void persist(const SharedSurfaceMetadata& metadata, bool force);

    const std::string& notificationName() const;

    static constexpr std::chrono::milliseconds minimumPersistInterval{250};

private:
    explicit SharedSurfaceMetadataStore(std::unique_ptr<notify::StateNotifier> token);

    std::unique_ptr<notify::StateNotifier> token_;
    std::optional<std::chrono::steady_clock::time_point> lastPersistTime_; // absent: the distant past
};

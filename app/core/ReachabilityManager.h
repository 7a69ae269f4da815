#pragma once

#include "runtime/Subjects.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Where reachability updates come from: the system's network information in
// the application, a fake in tests.
class ReachabilitySource {
public:
    enum class Status { unknown, notReachable, reachableViaWiFi, reachableViaCellular };

    virtual ~ReachabilitySource() = default;
    // Starts delivering updates, on the main thread. False when no backend exists.
    virtual bool start(std::function<void(Status)> onUpdate) = 0;
};

// Whether the machine has a network path, as a replaying stream of Booleans
// emitted on the main thread.
class ReachabilityManager {
public:
    static ReachabilityManager& shared();

    explicit ReachabilityManager(std::unique_ptr<ReachabilitySource> source);

    // Latest value first for every new subscriber, then every update.
    const rx::ReplaySubject<bool> reachSubject;

    ReachabilitySource::Status status() const { return status_; }
    bool hasBackend() const { return hasBackend_; }
    // "Reachable via WiFi", "Reachable via Cellular", "Not Reachable" or "Unknown".
    QString networkStatusText() const;
    static QString statusText(ReachabilitySource::Status status);
    // The shared manager's text, "Unknown" before it exists (safe from any thread).
    static QString currentNetworkStatusText();

    // The source backed by the system's network information.
    static std::unique_ptr<ReachabilitySource> systemSource();

private:
    void update(ReachabilitySource::Status status);

    std::unique_ptr<ReachabilitySource> source_;
    std::atomic<ReachabilitySource::Status> status_{ReachabilitySource::Status::unknown};
    bool hasBackend_ = false;
};

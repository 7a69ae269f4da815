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

    // Runs `work` at once, or later: the shared manager's source starts
    // through it.
    using StartGate = std::function<void(std::function<void()> work)>;

    // The source starts through `startWhen` when given, else at once; no
    // value comes before it has started.
    explicit ReachabilityManager(std::unique_ptr<ReachabilitySource> source, const StartGate& startWhen = {});

    // How the shared manager's source will start (the system's network
    // information takes milliseconds to load): set before the first shared().
    static void setSharedStartGate(StartGate startWhen);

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
    void startSource();
    void update(ReachabilitySource::Status status);

    std::unique_ptr<ReachabilitySource> source_;
    std::atomic<ReachabilitySource::Status> status_{ReachabilitySource::Status::unknown};
    std::atomic<bool> hasBackend_{false};
};

#pragma once

// SIGTERM and SIGINT as a call on the main thread: the handler only writes
// to a pipe that the event loop watches. One instance per process.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignals final : public QObject {
public:
    // `onSignal` runs on the main thread, once per signal received.
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool isInstalled() const { return notifier_ != nullptr; }

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

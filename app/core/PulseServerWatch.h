#pragma once

// Watches the sound server (PulseAudio or PipeWire-Pulse) for added, removed
// or changed sources and sinks and for a new default device, on a thread of
// its own. Without a server it waits for one to appear.

#include <QByteArray>

#include <functional>
#include <memory>

class PulseServerWatch {
public:
    // The server's default source and sink names after the change.
    struct Defaults {
        QByteArray source;
        QByteArray sink;
    };
    // Called on the watch's thread: which lists may have changed, and the
    // defaults as the server tells them now. A new default counts as a
    // change of both lists.
    using Changed = std::function<void(bool sources, bool sinks, const Defaults& defaults)>;

    explicit PulseServerWatch(Changed changed);
    // Stops the thread; no call is made after it returns.
    ~PulseServerWatch();
    PulseServerWatch(const PulseServerWatch&) = delete;
    PulseServerWatch& operator=(const PulseServerWatch&) = delete;

    // False when the watch's thread could not be started.
    bool isRunning() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

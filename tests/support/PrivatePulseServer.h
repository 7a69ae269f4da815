#pragma once

#include "support/ChildProcess.h"

#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// A private sound server with the given modules (e.g. "module-null-sink
// sink_name=a") and its socket in a runtime folder of its own.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(QStringList modules);
    // False when pulseaudio is missing or did not accept a client in 5 s.
    bool start();
    void stop() { process_.stop(); }
    // The server stops answering (all of it stopped) until resume().
    bool pause() { return process_.pause(); }
    bool resume() const { return process_.resume(); }
    // "unix:<socket>", for PULSE_SERVER.
    QString server() const;
    // XDG_RUNTIME_DIR, HOME and PULSE_SERVER for a child process.
    QStringList environment() const;
    QString logText() const;
    static bool available();

private:
    QStringList modules_;
    QTemporaryDir dir_;
    QString runtime_;
    QString socket_;
    ChildProcess process_;
};

} // namespace testsupport

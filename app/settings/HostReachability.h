#pragma once

// The network check of the General page: can the configured server host be
// reached? One check gives one report.

#include <QString>

#include <functional>

class QObject;

class HostReachability {
public:
    virtual ~HostReachability() = default;

    // Starts one check of `host` and reports its first result on the GUI
    // thread, unless `context` is gone by then. False when no check could be
    // started (nothing is reported then).
    virtual bool check(const QString& host, QObject* context, std::function<void(bool reachable)> report) = 0;
};

// The system's answer: reachable when the machine has a network (as far as
// the system's network information knows) and the host name resolves.
class SystemHostReachability final : public HostReachability {
public:
    bool check(const QString& host, QObject* context, std::function<void(bool reachable)> report) override;

    // The host part of a saved server address ("host", "host:port",
    // "[v6]:port", "v6"); empty when there is none.
    static QString hostName(const QString& address);
};

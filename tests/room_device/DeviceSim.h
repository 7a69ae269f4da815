#pragma once

#include "support/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace roomdevicetest {

// The simulated room device as a child process: its ports and the JSON
// events it prints.
class DeviceSim {
public:
    DeviceSim() = default;
    DeviceSim(const DeviceSim&) = delete;
    DeviceSim& operator=(const DeviceSim&) = delete;
    ~DeviceSim();

    // `wrapper` runs before the program (say {"unshare", "-n", "--"}).
    bool start(const QStringList& args, const QStringList& wrapper = {});
    // Started with a pipe on its standard input, through which `say` scripts it.
    bool startScripted(const QStringList& args);
    // One JSON control line to a device started scripted.
    bool say(const nlohmann::json& line) const;
    int udpPort() const { return udpPort_; }
    int tcpPort() const { return tcpPort_; }
    int projectionPort() const { return projectionPort_; }
    qint64 pid() const { return process_.pid(); }
    void stop() { process_.stop(); }

    // Every event printed so far.
    std::vector<nlohmann::json> events() const;
    std::vector<nlohmann::json> events(const std::string& name) const;
    // The frames it received, in order.
    std::vector<nlohmann::json> frames() const { return events("frame"); }
    // Waits (running the event loop) until `done` holds for the events.
    bool waitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& done, int timeoutMs = 30000) const;
    bool waitForEvent(const std::string& name, std::size_t count = 1, int timeoutMs = 30000) const;
    QString output() const;

private:
    int portLine(const QString& prefix) const;

    QTemporaryDir dir_;
    testsupport::ChildProcess process_;
    int udpPort_ = -1;
    int tcpPort_ = -1;
    int projectionPort_ = -1;
    int control_ = -1;
};

} // namespace roomdevicetest

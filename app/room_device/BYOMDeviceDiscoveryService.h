#pragma once

#include "room_device/BYOMDiscoveredDevice.h"
#include "room_device/ByomServices.h"
#include "roomwire/BYOMLocalNetwork.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// Finds meeting-room devices on the local network: once a second it sends a
// UDP query to every local /24 broadcast address and lists the devices that
// answer. The first answer ends the search; the list stays until cleared.
//
// All work runs on the service's own thread, to which start(), stop() and
// clearDevices() are queued from any thread. State and list changes reach the
// main thread; log lines are written on the service's thread.
class BYOMDeviceDiscoveryService final : public ByomDiscoveryPort {
public:
    using AddressProvider = std::function<QList<BYOMInterfaceAddress>()>;

    struct Options {
        std::uint16_t broadcastPort = 54301;
        // The host's addresses, read at every query: the broadcast targets
        // and the networks replies may come from.
        AddressProvider interfaceAddresses = &BYOMLocalNetwork::systemAddresses;
        // Fixed destinations in place of the broadcast rule, say
        // "127.255.255.255" to stay on this host.
        QStringList targets;
    };

    BYOMDeviceDiscoveryService();
    explicit BYOMDeviceDiscoveryService(Options options);
    // Stops the search without a notification; never waits on its own thread.
    ~BYOMDeviceDiscoveryService() override;
    BYOMDeviceDiscoveryService(const BYOMDeviceDiscoveryService&) = delete;
    BYOMDeviceDiscoveryService& operator=(const BYOMDeviceDiscoveryService&) = delete;

    void setOnStateChange(StateHandler handler) override;
    void setOnDevicesChanged(DevicesHandler handler) override;
    void setOnLog(LogHandler handler) override;

    // Opens the socket and queries at once, then every second; while
    // searching, one more query at once.
    void start() override;
    // Ends the search; the list stays.
    void stop() override;
    // Empties the list and delivers the empty list.
    void clearDevices() override;

    std::uint16_t broadcastPort() const;
    QString serviceName() const;

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

#pragma once

#include "room_device/BYOMDiscoveredDevice.h"
#include "roomwire/BYOMLocalNetwork.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

// What discovery keeps between datagrams: the next query's sequence, the
// devices found (never pruned; one row per device, by its number where it
// gives one, else by its address and port) and the budget of log lines
// about datagrams it could not use. Used on the discovery thread only.
class BYOMDiscoveryState {
public:
    using LogHandler = std::function<void(const QString&)>;

    // Devices from the network are kept up to this many; more are ignored.
    static constexpr int maximumDevices = 256;
    // Lines about ignored queries and unrecognised datagrams, in the
    // service's life; at most two of them about queries.
    static constexpr int maximumPacketLogLines = 6;
    static constexpr int maximumQueryLogLines = 2;

    explicit BYOMDiscoveryState(QString serviceName);

    const QString& serviceName() const { return serviceName_; }
    std::uint16_t sequence() const { return sequence_; }
    // The query with the current sequence; the sequence then moves on,
    // wrapping from 65535 to 0.
    QByteArray nextQuery();

    // Replies are taken only from senders in one of these networks.
    void setLocalAddresses(QList<BYOMInterfaceAddress> addresses) { localAddresses_ = std::move(addresses); }

    // One received datagram from `sender` (dotted IPv4), heard on the socket
    // named by `label`. True when it was a reply from a device, which is then
    // in the list with `now` as its last sighting: the same device answering
    // from another address keeps one row, with the newest answer's address.
    bool receive(QByteArrayView datagram, const QString& sender, const QString& label, const QDateTime& now,
                 const LogHandler& log);

    // Newest sighting first.
    QList<BYOMDiscoveredDevice> devices() const;
    void clear();

private:
    static QString identity(const BYOMDiscoveredDevice& device);
    void upsert(const BYOMDiscoveredDevice& device, const LogHandler& log);
    void logUnrecognised(QByteArrayView datagram, const QString& sender, const LogHandler& log);

    QString serviceName_;
    std::uint16_t sequence_;
    int ignoredPacketLogCount_ = 0;
    bool fullLogged_ = false;
    QList<BYOMInterfaceAddress> localAddresses_;
    std::map<QString, BYOMDiscoveredDevice> devicesByIdentity_;
};

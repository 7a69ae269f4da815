#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// A meeting-room device that answered discovery, known by its address and
// TCP port ("192.168.1.20:9000").
struct BYOMDiscoveredDevice {
    QString deviceName;
    // Sender's IPv4 address, dotted decimal.
    QString ip;
    std::uint16_t tcpPort = 0;
    QString serviceName;
    // Empty when the reply had the short form.
    QString yoqNum;
    QDateTime lastSeen;

    QString id() const { return ip + QLatin1Char(':') + QString::number(tcpPort); }

    friend bool operator==(const BYOMDiscoveredDevice&, const BYOMDiscoveredDevice&) = default;
};

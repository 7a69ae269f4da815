#pragma once

#include "roomwire/BYOMDiscoveryDatagram.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QHostAddress;

// The host's own addresses as discovery sees them.
struct BYOMInterfaceAddress {
    // Textual address as the system gives it (IPv4 dotted decimal or IPv6).
    QString address;
    // Network prefix length; -1 when unknown.
    int prefixLength = -1;
    bool isLoopback = false;
};

class BYOMLocalNetwork {
public:
    BYOMLocalNetwork() = delete;

    // Every address of every interface, whatever its state.
    static QList<BYOMInterfaceAddress> systemAddresses();

    // Where a query goes: each IPv4 address that is neither on a loopback
    // interface nor 127.0.0.1 is taken as a /24 network, a.b.c.255; sorted,
    // without repeats. None at all gives the limited broadcast
    // "255.255.255.255".
    static QStringList broadcastTargets(const QList<BYOMInterfaceAddress>& addresses);

    // Whether an IPv4 `sender` lies in the network of one of `addresses`
    // (loopback networks included).
    static bool isLocalSender(const QString& sender, const QList<BYOMInterfaceAddress>& addresses);

    // The one rule by which both discovery readers (room devices and screen
    // projection) take a reply: a reply for `serviceName` that names a TCP
    // port one can connect to (not 0), from an IPv4 sender (an IPv4-mapped
    // IPv6 address counts as its IPv4 one) on one of the host's networks.
    // The sender's dotted address goes to *senderIPv4.
    static std::optional<BYOMDiscoveryReply> acceptReply(QByteArrayView datagram, const QString& serviceName,
                                                         const QHostAddress& sender,
                                                         const QList<BYOMInterfaceAddress>& addresses,
                                                         QString* senderIPv4 = nullptr);
};

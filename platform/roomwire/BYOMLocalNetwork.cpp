#include "roomwire/BYOMLocalNetwork.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <set>

QList<BYOMInterfaceAddress> BYOMLocalNetwork::systemAddresses()
{
    QList<BYOMInterfaceAddress> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const bool loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            result.append({entry.ip().toString(), entry.prefixLength(), loopback});
    }
    return result;
}

QStringList BYOMLocalNetwork::broadcastTargets(const QList<BYOMInterfaceAddress>& addresses)
{
    std::set<QString> targets;
    for (const BYOMInterfaceAddress& entry : addresses) {
        if (entry.isLoopback)
            continue;
        const QHostAddress address(entry.address);
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString text = address.toString();
        const QStringList parts = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.size() != 4 || text == QLatin1String("127.0.0.1"))
            continue;
        targets.insert(parts.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".255"));
    }
    if (targets.empty())
        return {QStringLiteral("255.255.255.255")};
    return QStringList(targets.begin(), targets.end());
}

bool BYOMLocalNetwork::isLocalSender(const QString& sender, const QList<BYOMInterfaceAddress>& addresses)
{
    const QHostAddress from(sender);
    if (from.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    for (const BYOMInterfaceAddress& entry : addresses) {
        const QHostAddress own(entry.address);
        if (own.protocol() != QAbstractSocket::IPv4Protocol || entry.prefixLength < 0 || entry.prefixLength > 32)
            continue;
        if (from.isInSubnet(own, entry.prefixLength))
            return true;
    }
    return false;
}

std::optional<BYOMDiscoveryReply> BYOMLocalNetwork::acceptReply(QByteArrayView datagram, const QString& serviceName,
                                                                const QHostAddress& sender,
                                                                const QList<BYOMInterfaceAddress>& addresses,
                                                                QString* senderIPv4)
{
    bool isIPv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
    if (!isIPv4)
        return std::nullopt;
    const QString from = QHostAddress(ipv4).toString();
    if (!isLocalSender(from, addresses))
        return std::nullopt;
    auto reply = BYOMDiscoveryDatagram::parseReply(datagram, serviceName);
    if (!reply || reply->tcpPort == 0)
        return std::nullopt;
    if (senderIPv4)
        *senderIPv4 = from;
    return reply;
}

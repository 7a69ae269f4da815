#include "roomwire/BYOMDiscoveryDatagram.h"

#include "roomwire/RoomWireText.h"

namespace {

std::uint8_t byteAt(QByteArrayView data, qsizetype i) { return std::uint8_t(data[i]); }

// The string of `length` bytes at `offset`, when the datagram holds it.
std::optional<QString> textAt(QByteArrayView data, qsizetype offset, qsizetype length)
{
    if (offset + length > data.size())
        return std::nullopt;
    return strictUtf8(data.sliced(offset, length));
}

} // namespace

QByteArray BYOMDiscoveryDatagram::makeQuery(std::uint16_t sequence, const QString& serviceName)
{
    const QByteArray name = serviceName.toUtf8();
    if (name.size() >= 256)
        return {};
    QByteArray query;
    for (int shift = 0; shift < 32; shift += 8)
        query.append(char((magic >> shift) & 0xFF));
    query.append(char(sequence & 0xFF));
    query.append(char(sequence >> 8));
    query.append(char(queryMessageType));
    query.append(char(name.size()));
    query.append(name);
    query.append('\0');
    return query;
}

bool BYOMDiscoveryDatagram::hasMagic(QByteArrayView datagram)
{
    if (datagram.size() < 4)
        return false;
    std::uint32_t little = 0;
    std::uint32_t big = 0;
    for (int i = 0; i < 4; ++i) {
        little |= std::uint32_t(byteAt(datagram, i)) << (8 * i);
        big = (big << 8) | byteAt(datagram, i);
    }
    return little == magic || big == magic;
}

bool BYOMDiscoveryDatagram::isQueryPacket(QByteArrayView datagram, const QString& serviceName)
{
    if (datagram.size() < 9 || !hasMagic(datagram) || byteAt(datagram, 6) != queryMessageType)
        return false;
    const qsizetype length = byteAt(datagram, 7);
    if (length == 0)
        return false;
    const auto name = textAt(datagram, 8, length);
    return name && *name == serviceName;
}

std::uint16_t BYOMDiscoveryDatagram::replyPort(std::uint8_t byte7, std::uint8_t byte8)
{
    const std::uint16_t little = std::uint16_t(byte7 | (byte8 << 8));
    const std::uint16_t big = std::uint16_t((byte7 << 8) | byte8);
    if (byte8 < 4 && big > 1023)
        return big;
    return little;
}

std::optional<BYOMDiscoveryReply> BYOMDiscoveryDatagram::parseReply(QByteArrayView datagram,
                                                                    const QString& serviceName)
{
    if (datagram.size() < 12 || !hasMagic(datagram) || byteAt(datagram, 6) != replyMessageType)
        return std::nullopt;
    BYOMDiscoveryReply reply;
    reply.tcpPort = replyPort(byteAt(datagram, 7), byteAt(datagram, 8));

    // A form counts only when the datagram goes on past its last string.
    const auto accept = [&](const std::optional<QString>& name, const std::optional<QString>& number,
                            const std::optional<QString>& service, qsizetype end) {
        if (!name || !number || !service || datagram.size() <= end || *service != serviceName)
            return false;
        reply.deviceName = *name;
        reply.yoqNum = *number;
        reply.serviceName = *service;
        return true;
    };

    {
        const qsizetype n = byteAt(datagram, 9);
        const qsizetype m = byteAt(datagram, 10);
        const qsizetype s = byteAt(datagram, 11);
        if (n != 0 && s != 0 &&
            accept(textAt(datagram, 12, n), textAt(datagram, 13 + n, m), textAt(datagram, 14 + n + m, s),
                   14 + n + m + s))
            return reply;
    }
    {
        const qsizetype n = byteAt(datagram, 9);
        const qsizetype s = byteAt(datagram, 10);
        if (n != 0 && s != 0 &&
            accept(textAt(datagram, 11, n), QString(), textAt(datagram, 12 + n, s), 12 + n + s))
            return reply;
    }
    return std::nullopt;
}

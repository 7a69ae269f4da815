#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

// What a room device tells about itself in its answer to a query.
struct BYOMDiscoveryReply {
    QString deviceName;
    // Empty in the short form.
    QString yoqNum;
    QString serviceName;
    std::uint16_t tcpPort = 0;
};

// The UDP datagrams of room-device discovery. A query is the magic (bytes
// 4D 4F 59 42), the sequence (u16 LE), type 1, the service name's length and
// the name with a terminating 0. A reply shares the 9-byte head (magic in
// either byte order, sequence, type 2, TCP port) and then has a long form
// (name, number, service) or a short form (name, service).
class BYOMDiscoveryDatagram {
public:
    BYOMDiscoveryDatagram() = delete;

    static constexpr std::uint16_t broadcastPort = 54301;
    static constexpr std::uint32_t magic = 0x42594F4D;
    static constexpr std::uint8_t queryMessageType = 1;
    static constexpr std::uint8_t replyMessageType = 2;
    static constexpr std::uint16_t firstSequence = 65500;
    // Received datagrams are cut to this many bytes.
    static constexpr qsizetype maximumDatagramLength = 1024;
    static constexpr char defaultServiceName[] = "SERVICE_TYPE_BYOM";

    // Empty when the name's UTF-8 form has 256 bytes or more.
    static QByteArray makeQuery(std::uint16_t sequence, const QString& serviceName);
    // A query for `serviceName`, from this host or another.
    static bool isQueryPacket(QByteArrayView datagram, const QString& serviceName);
    // The reply's content, or nothing when the datagram is not a reply for
    // `serviceName` in either form.
    static std::optional<BYOMDiscoveryReply> parseReply(QByteArrayView datagram, const QString& serviceName);
    // The TCP port of bytes 7 and 8: little-endian, unless that is below 1024
    // while the big-endian reading is not.
    static std::uint16_t replyPort(std::uint8_t byte7, std::uint8_t byte8);
    // Whether the first 4 bytes hold the magic in either byte order.
    static bool hasMagic(QByteArrayView datagram);
};

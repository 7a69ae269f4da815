/*
 * Listens for discovery datagrams over UDP and sends each matching one a reply built from the
 * matching option set. start() binds the sockets and hooks readyRead to readQueries(), which
 * matches a datagram against options_ first and others_ after, takes the sequence number from it
 * and passes that to makeReply(). Queries arrive on socket_, while replies leave through
 * replySocket_ if there is one. Every datagram read ends in one printed event, answered or
 * ignored.
 */
#include "byom-device-sim/SimDiscoveryResponder.h"

#include "byom-device-sim/SimEvents.h"
#include "roomwire/BYOMDiscoveryDatagram.h"

#include <nlohmann/json.hpp>

#include <QUdpSocket>

SimDiscoveryResponder::SimDiscoveryResponder(Options options) : options_(std::move(options)) {}

// Defined here because the header only forward-declares QUdpSocket, and unique_ptr needs the
// complete type to delete it.
SimDiscoveryResponder::~SimDiscoveryResponder() = default;

bool SimDiscoveryResponder::start(QString* error)
{
    socket_ = std::make_unique<QUdpSocket>();
    const auto mode = options_.sharePort ? QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint
                                         : QUdpSocket::DefaultForPlatform;
    if (!socket_->bind(options_.bindAddress, options_.port, mode)) {
        *error = socket_->errorString();
        return false;
    }
    if (!options_.replyFrom.isNull()) {
        replySocket_ = std::make_unique<QUdpSocket>();
        // Port 0 lets the system pick a free port, so these replies come from a different port
        // than the one queried.
        if (!replySocket_->bind(options_.replyFrom, 0)) {
            *error = QStringLiteral("replies from %1: %2").arg(options_.replyFrom.toString(), replySocket_->errorString());
            return false;
        }
    }
    QObject::connect(socket_.get(), &QUdpSocket::readyRead, socket_.get(), [this] { readQueries(); });
    return true;
}

std::uint16_t SimDiscoveryResponder::port() const { return socket_ ? socket_->localPort() : 0; }

QByteArray SimDiscoveryResponder::makeReply(const Options& options, std::uint16_t sequence)
{
    QByteArray reply;
    const char little[] = {0x4D, 0x4F, 0x59, 0x42};
    const char big[] = {0x42, 0x59, 0x4F, 0x4D};
    reply.append(options.bigEndianMagic ? big : little, 4);
    reply.append(char(sequence & 0xFF));
    reply.append(char(sequence >> 8));
    reply.append(char(BYOMDiscoveryDatagram::replyMessageType));
    const std::uint16_t port = options.tcpPort;
    // Port 5000 is 0x1388: big-endian sends 13 88, otherwise 88 13.
    if (options.bigEndianPort) {
        reply.append(char(port >> 8));
        reply.append(char(port & 0xFF));
    } else {
        reply.append(char(port & 0xFF));
        reply.append(char(port >> 8));
    }
    // Nine bytes are written by now (4 magic, 2 sequence, 1 type, 2 port), so this reply ends
    // before any length byte.
    if (options.fault == QLatin1String("too-short"))
        return reply.left(11);

    // Each length travels in one byte, hence the cut at 255 bytes of UTF-8, not characters.
    QByteArray name = options.name.toUtf8().left(255);
    if (options.fault == QLatin1String("bad-utf8"))
        name = QByteArray("Room\xFF\xFE", 6);
    const QByteArray number = options.number.toUtf8().left(255);
    const QByteArray service = options.replyService.toUtf8().left(255);
    // The short form drops both the number's length byte and its text; "exact-length" forces it
    // and also omits the final NUL.
    const bool shortForm = options.shortForm || options.fault == QLatin1String("exact-length");
    reply.append(char(name.size()));
    if (!shortForm)
        reply.append(char(number.size()));
    reply.append(char(service.size()));
    reply.append(name);
    reply.append('\0');
    if (!shortForm) {
        reply.append(number);
        reply.append('\0');
    }
    reply.append(service);
    if (options.fault != QLatin1String("exact-length"))
        reply.append('\0');
    return reply;
}

void SimDiscoveryResponder::readQueries()
{
    while (socket_->hasPendingDatagrams()) {
        QByteArray datagram(BYOMDiscoveryDatagram::maximumDatagramLength, Qt::Uninitialized);
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 length = socket_->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (length < 0)
            break;
        datagram.truncate(length);
        const QString from = QHostAddress(sender.toIPv4Address()).toString() + QLatin1Char(':') +
                             QString::number(senderPort);
        const Options* answered = nullptr;
        if (BYOMDiscoveryDatagram::isQueryPacket(datagram, options_.service))
            answered = &options_;
        // The first match wins, so options_ goes before others_, and those go in the order they
        // were added.
        for (const Options& other : others_)
            if (!answered && BYOMDiscoveryDatagram::isQueryPacket(datagram, other.service))
                answered = &other;
        if (!answered) {
            simEvent({{"event", "udp_ignored"}, {"from", from.toStdString()}, {"length", length}});
            continue;
        }
        // Low byte first, as makeReply() writes it: 34 12 is 0x1234. The uint8_t casts keep bytes
        // above 0x7F from being sign-extended.
        const auto sequence = std::uint16_t(std::uint8_t(datagram[4]) | (std::uint8_t(datagram[5]) << 8));
        const QByteArray reply = makeReply(*answered, sequence);
        const qint64 sent = (replySocket_ ? replySocket_ : socket_)->writeDatagram(reply, sender, senderPort);
        simEvent({{"event", "query"},
                  {"from", from.toStdString()},
                  {"sequence", sequence},
                  {"service", answered->service.toStdString()},
                  {"reply_length", reply.size()},
                  {"sent", sent == reply.size()}});
    }
}

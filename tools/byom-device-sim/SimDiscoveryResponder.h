#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QUdpSocket;

// The device's side of discovery: answers every query for its service with
// a unicast reply to the sender.
class SimDiscoveryResponder {
public:
    struct Options {
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        std::uint16_t port = 54301;
        QString name = QStringLiteral("Room Device");
        QString number = QStringLiteral("800100");
        // The service answered, and the one written into replies.
        QString service = QStringLiteral("SERVICE_TYPE_BYOM");
        QString replyService = QStringLiteral("SERVICE_TYPE_BYOM");
        bool shortForm = false;
        bool bigEndianMagic = false;
        bool bigEndianPort = false;
        std::uint16_t tcpPort = 0;
        // "", "too-short", "bad-utf8" or "exact-length" (a short form with
        // nothing after the service name).
        QString fault;
        // Other programs may listen on the same port (each hears the broadcasts).
        bool sharePort = false;
        // Replies leave from this address, which the asker then connects to;
        // null: from the discovery socket.
        QHostAddress replyFrom;
    };

    explicit SimDiscoveryResponder(Options options);
    ~SimDiscoveryResponder();

    bool start(QString* error);
    std::uint16_t port() const;
    // Answers queries for another service as well, with that one's reply.
    void alsoAnswer(Options other) { others_.push_back(std::move(other)); }

    // The reply to a query with `sequence`.
    static QByteArray makeReply(const Options& options, std::uint16_t sequence);

private:
    void readQueries();

    Options options_;
    std::vector<Options> others_;
    std::unique_ptr<QUdpSocket> socket_;
    std::unique_ptr<QUdpSocket> replySocket_;
};

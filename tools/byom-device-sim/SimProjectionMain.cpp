/*
 * Turns the projection command-line options into a listening SimProjectionServer and into the
 * discovery reply that advertises it. The constructor registers the options, so it has to run
 * before the parser processes the arguments. start() then reads them, opens the listener and feeds
 * standard input, line by line, to the server's control(). discoveryReply() comes last, because it
 * needs the port the listener ended up with.
 */
#include "byom-device-sim/SimProjectionMain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

ProjectionOptions::ProjectionOptions(QCommandLineParser& parser)
    : none_(QStringLiteral("no-projection"), QStringLiteral("Do not take screen projections.")),
      service_(QStringLiteral("projection-service"), QStringLiteral("Service name of screen projection."),
               QStringLiteral("name"), QStringLiteral("SERVICE_TYPE_ZUVANOR_PROJECTION")),
      bind_(QStringLiteral("projection-bind"), QStringLiteral("Address the projection link listens on."),
            QStringLiteral("address"), QStringLiteral("0.0.0.0")),
      port_(QStringLiteral("projection-port"), QStringLiteral("Projection TCP port; 0 picks a free one."),
            QStringLiteral("port"), QStringLiteral("0")),
      mediaAddress_(QStringLiteral("media-address"),
                    QStringLiteral("Address the projected media is received on (repeatable; default: all)."),
                    QStringLiteral("address"))
{
    parser.addOptions({none_, service_, bind_, port_, mediaAddress_});
}

bool ProjectionOptions::start(const QCommandLineParser& parser, const SimDiscoveryResponder::Options&,
                              std::unique_ptr<SimProjectionServer>* server) const
{
    // Success with *server left untouched: the caller tells "switched off" from "failed" by the
    // null pointer, not by the result.
    if (parser.isSet(none_))
        return true;
    SimProjectionServer::Options options;
    options.bindAddress = QHostAddress(parser.value(bind_));
    bool ok = false;
    const int port = parser.value(port_).toInt(&ok);
    // A text that is no address has no IPv4 protocol, so one test turns away typing errors and
    // IPv6 alike. ok is needed besides the range, as toInt() gives 0 on failure and 0 is a valid
    // port.
    if (options.bindAddress.protocol() != QAbstractSocket::IPv4Protocol || !ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "byom-device-sim: give --projection-bind an IPv4 address and --projection-port 0-65535\n");
        return false;
    }
    options.port = std::uint16_t(port);
    options.mediaAddresses = parser.values(mediaAddress_);
    auto made = std::make_unique<SimProjectionServer>(options);
    QString error;
    if (!made->start(&error)) {
        std::fprintf(stderr, "byom-device-sim: cannot listen for projections: %s\n", qPrintable(error));
        return false;
    }
    // Control lines on standard input; its end only stops the reading.
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    // Kept between activations, since a read may end in the middle of a line.
    auto buffer = std::make_shared<QByteArray>();
    // Stays good after the move below, which hands over ownership but leaves the object in place.
    SimProjectionServer* target = made.get();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, buffer, target] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // At the end of input the descriptor stays readable, and an enabled notifier would
            // fire without pause.
            notifier->setEnabled(false);
            return;
        }
        buffer->append(chunk, n);
        qsizetype end = 0;
        while ((end = buffer->indexOf('\n')) >= 0) {
            const QByteArray line = buffer->left(end).trimmed();
            buffer->remove(0, end + 1);
            if (!line.isEmpty())
                target->control(line);
        }
    });
    *server = std::move(made);
    return true;
}

SimDiscoveryResponder::Options ProjectionOptions::discoveryReply(const QCommandLineParser& parser,
                                                                 const SimDiscoveryResponder::Options& discovery,
                                                                 std::uint16_t port) const
{
    // Everything but the service names and the port is taken over, so --reply-service and
    // --advertise-port have no effect on this reply.
    SimDiscoveryResponder::Options reply = discovery;
    reply.service = parser.value(service_);
    reply.replyService = reply.service;
    reply.tcpPort = port;
    return reply;
}

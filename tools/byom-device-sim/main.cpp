// A simulated meeting-room device. It answers discovery queries on UDP and
// accepts the framed TCP link; it prints "UDP_PORT=n" and "TCP_PORT=n" once
// it listens, then one JSON line per event, and ends on SIGINT or SIGTERM. A
// call's media flows over WebRTC on loopback. It also takes screen
// projections ("PROJECTION_PORT=n"), scripted by JSON lines on standard input.

#include "byom-device-sim/SimDiscoveryResponder.h"
#include "byom-device-sim/SimEvents.h"
#include "byom-device-sim/SimLinkServer.h"
#include "byom-device-sim/SimProjectionMain.h"
#include "tool-support/ToolSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Writes *port only on success, so a refused text leaves the caller's value as it was. 0 and 65535
// pass, -1 and 65536 do not.
bool parsePort(const QString& text, std::uint16_t* port)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > 65535)
        return false;
    *port = std::uint16_t(value);
    return true;
}

// Prints the message and returns exit status 2, so that main() can end with it in one statement. A
// listener that cannot be opened gives 1 instead.
int usage(const char* message)
{
    std::fprintf(stderr, "byom-device-sim: %s\n", message);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before anything that may start a thread: threads inherit the signal mask, and
    // one with these signals unblocked could take SIGINT or SIGTERM and end the process before the
    // signalfd below sees it.
    const sigset_t stopSignals = blockStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("byom-device-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated meeting-room device: discovery replies and the framed TCP link."));
    parser.addHelpOption();
    // Registers an option and returns it, so the code below asks the parser with the object and
    // not with a repeated name. Without valueName the option is a plain switch; with one but no
    // default, isSet() has to tell whether it was given.
    const auto option = [&parser](const char* name, const char* help, const char* valueName = nullptr,
                                  const char* defaultValue = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromUtf8(help));
        if (valueName) {
            o.setValueName(QString::fromLatin1(valueName));
            if (defaultValue)
                o.setDefaultValue(QString::fromUtf8(defaultValue));
        }
        parser.addOption(o);
        return o;
    };
    const auto noUdp = option("no-udp", "Do not answer discovery.");
    const auto udpBind = option("udp-bind", "Address the discovery socket binds to (0.0.0.0, or 127.255.255.255 "
                                            "for queries broadcast on loopback).",
                                "address", "0.0.0.0");
    const auto udpPort = option("udp-port", "Discovery port; 0 picks a free one.", "port", "54301");
    const auto udpShare = option("udp-share", "Let other programs listen on the discovery port too.");
    const auto replyFrom = option("reply-from", "Address discovery replies leave from, which the asker connects to "
                                                "(default: the discovery socket's).",
                                  "address");
    const auto name = option("name", "Device name in replies.", "text", "Room Device");
    const auto number = option("number", "Device number in long-form replies.", "text", "800100");
    const auto service = option("service", "Service the device answers.", "name", "SERVICE_TYPE_BYOM");
    const auto replyService = option("reply-service", "Service name written into replies (default: --service).",
                                     "name");
    const auto form = option("form", "Reply form: long or short.", "form", "long");
    const auto magic = option("magic", "Byte order of the reply's magic: le or be.", "order", "le");
    const auto portOrder = option("port-order", "Byte order of the TCP port in replies: le or be.", "order", "le");
    const auto advertisePort = option("advertise-port", "TCP port written into replies (default: the listening one).",
                                      "port");
    const auto udpFault = option("udp-fault", "Malformed replies: too-short, bad-utf8 or exact-length.", "fault");
    const auto noTcp = option("no-tcp", "Do not accept the TCP link.");
    const auto tcpBind = option("tcp-bind", "Address the TCP link listens on.", "address", "0.0.0.0");
    const auto tcpPort = option("tcp-port", "TCP port; 0 picks a free one.", "port", "0");
    const auto listLayout = option("list-layout", "Layout of the media lists: aliases, nested, strings, empty or none.",
                                   "layout", "aliases");
    const auto rtcMode = option("rtc-mode", "Media end of calls: answer, offer-first, never-answer or bad-answer.",
                                "mode", "answer");
    const auto aliasKeys = option("candidate-alias-keys", "Send candidates as candidate/sdpMid/sdpMLineIndex.");
    const auto earlyCandidates = option("early-candidates", "Send every candidate before the answer.");
    const auto videoColor = option("video-color", "Colour of the picture sent, #rrggbb.", "color", "#c82878");
    const auto tcpFault = option("tcp-fault",
                                 "Comma-separated: garbage, split, oversize, unknown-type, error-json, close.", "faults");
    const auto faultRepeat = option("fault-repeat", "Times the bad frames of --tcp-fault are sent in a row.", "count",
                                    "1");
    // Adds its options to the parser as it is made, so it must stand before process(), which would
    // refuse them as unknown.
    const ProjectionOptions projectionOptions(parser);
    // Ends the program itself on --help or an unknown option. Below this line the option names are
    // known to be right, but their values are still unchecked texts.
    parser.process(app);

    // The link and discovery values are checked before a socket is opened, so a wrong one ends the
    // program without anything having listened. Only --advertise-port and the projection options
    // are looked at later.
    SimLinkServer::Options link;
    link.bindAddress = QHostAddress(parser.value(tcpBind));
    link.listLayout = parser.value(listLayout);
    // Without the option the list stays empty and the check of the fault names has nothing to
    // refuse. Empty parts are skipped: "garbage,,close" gives two faults.
    if (parser.isSet(tcpFault))
        link.faults = parser.value(tcpFault).split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool repeatOk = false;
    link.faultRepeat = parser.value(faultRepeat).toInt(&repeatOk);
    if (!repeatOk || link.faultRepeat < 1 || link.faultRepeat > 10000000)
        return usage("give --fault-repeat 1-10000000");
    // parsePort() fills link.port as part of the test. It is skipped only when the address has
    // already failed, and then the program ends anyway.
    if (link.bindAddress.protocol() != QAbstractSocket::IPv4Protocol || !parsePort(parser.value(tcpPort), &link.port))
        return usage("give --tcp-bind an IPv4 address and --tcp-port 0-65535");
    link.media.mode = parser.value(rtcMode);
    link.media.aliasCandidateKeys = parser.isSet(aliasKeys);
    link.media.earlyCandidates = parser.isSet(earlyCandidates);
    // QColor also reads colour names such as "red"; a text it cannot read gives an invalid colour,
    // which the next check refuses.
    link.media.color = QColor(parser.value(videoColor));
    if (!SimMediaPeer::isKnownMode(link.media.mode) || !link.media.color.isValid())
        return usage("give --rtc-mode answer|offer-first|never-answer|bad-answer and --video-color #rrggbb");
    if (!SimLinkServer::isKnownLayout(link.listLayout))
        return usage("unknown --list-layout");
    // Every name is checked, so one misspelt fault stops the start instead of being passed on.
    for (const QString& fault : link.faults)
        if (!SimLinkServer::isKnownFault(fault))
            return usage("unknown --tcp-fault");

    SimDiscoveryResponder::Options discovery;
    discovery.bindAddress = QHostAddress(parser.value(udpBind));
    discovery.name = parser.value(name);
    discovery.number = parser.value(number);
    discovery.service = parser.value(service);
    // Follows --service unless given. An explicit but empty name is not replaced; the length check
    // below refuses it.
    discovery.replyService = parser.isSet(replyService) ? parser.value(replyService) : discovery.service;
    // This comparison and the two for the byte orders take any other text as the default choice;
    // the check of the allowed words further down keeps a misspelt one from passing that way.
    discovery.shortForm = parser.value(form) == QLatin1String("short");
    discovery.bigEndianMagic = parser.value(magic) == QLatin1String("be");
    discovery.bigEndianPort = parser.value(portOrder) == QLatin1String("be");
    discovery.fault = parser.value(udpFault);
    discovery.sharePort = parser.isSet(udpShare);
    // Only checked when given; otherwise the responder gets the field's default.
    if (parser.isSet(replyFrom)) {
        discovery.replyFrom = QHostAddress(parser.value(replyFrom));
        if (discovery.replyFrom.protocol() != QAbstractSocket::IPv4Protocol)
            return usage("give --reply-from an IPv4 address");
    }
    if (discovery.bindAddress.protocol() != QAbstractSocket::IPv4Protocol ||
        !parsePort(parser.value(udpPort), &discovery.port))
        return usage("give --udp-bind an IPv4 address and --udp-port 0-65535");
    if (!QStringList{QStringLiteral("long"), QStringLiteral("short")}.contains(parser.value(form)) ||
        !QStringList{QStringLiteral("le"), QStringLiteral("be")}.contains(parser.value(magic)) ||
        !QStringList{QStringLiteral("le"), QStringLiteral("be")}.contains(parser.value(portOrder)))
        return usage("give --form long|short, --magic le|be, --port-order le|be");
    if (!discovery.fault.isEmpty() &&
        !QStringList{QStringLiteral("too-short"), QStringLiteral("bad-utf8"), QStringLiteral("exact-length")}.contains(
            discovery.fault))
        return usage("unknown --udp-fault");
    // The limits count UTF-8 bytes, not characters: a name of 128 "é" is 256 bytes long and is
    // refused, while 255 plain ASCII letters pass.
    if (discovery.name.toUtf8().isEmpty() || discovery.replyService.toUtf8().isEmpty() ||
        discovery.name.toUtf8().size() > 255 || discovery.number.toUtf8().size() > 255 ||
        discovery.replyService.toUtf8().size() > 255)
        return usage("names and numbers take 1-255 bytes");

    SimLinkServer server(link);
    QString error;
    if (!parser.isSet(noTcp)) {
        if (!server.start(&error)) {
            std::fprintf(stderr, "byom-device-sim: cannot listen on TCP: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Read after start(), because with --tcp-port 0 the port is not known before the server
    // listens.
    discovery.tcpPort = server.port();
    // Changes only the number written into replies; the server goes on listening on its own port.
    if (parser.isSet(advertisePort) && !parsePort(parser.value(advertisePort), &discovery.tcpPort))
        return usage("give --advertise-port 0-65535");
    std::unique_ptr<SimProjectionServer> projection;
    // A true result with projection still null means --no-projection, so the pointer is tested
    // from here on.
    if (!projectionOptions.start(parser, discovery, &projection))
        return 1;
    // Made only now, when the ports of both listeners are known and the options it is given are
    // complete.
    SimDiscoveryResponder responder(discovery);
    // Added before the responder starts, so that both services can be found from the first query
    // on.
    if (projection)
        responder.alsoAnswer(projectionOptions.discoveryReply(parser, discovery, projection->port()));
    // With --no-udp the responder exists but is never started.
    if (!parser.isSet(noUdp) && !responder.start(&error)) {
        std::fprintf(stderr, "byom-device-sim: cannot bind UDP: %s\n", qPrintable(error));
        return 1;
    }

    // The signals were blocked at the start, so they wait on this descriptor instead of ending the
    // program. The event loop watches it, which turns a signal into an ordinary quit().
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0)
        return usage("cannot watch for stop signals");
    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
    // Nothing is read from the descriptor: the first signal ends the loop, and the descriptor is
    // closed right after it.
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // The port lines come after every listener is up, so a script that waits for them can connect
    // at once.
    if (!parser.isSet(noUdp))
        simLine(QStringLiteral("UDP_PORT=") + QString::number(responder.port()));
    if (!parser.isSet(noTcp))
        simLine(QStringLiteral("TCP_PORT=") + QString::number(server.port()));
    if (projection)
        simLine(QStringLiteral("PROJECTION_PORT=") + QString::number(projection->port()));
    // Links are accepted and served inside this loop; a connection made earlier waits in its
    // listening socket until then.
    const int status = app.exec();
    ::close(signalFd);
    return status;
}

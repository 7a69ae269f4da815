// Runs the simulated service for the local demo: its signalling face against
// an XMPP server and, with --rest-port, its REST face on the same users,
// rooms and meetings. The service account's password comes from a file or
// the environment, never from the command line.

#include "rest-standin/RestStandin.h"
#include "service-sim/ServiceSimulator.h"
#include "service-sim/SimDemo.h"
#include "tool-support/ToolSupport.h"

#include <nlohmann/json.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr const char* kSimPasswordVariable = "ZT_SERVICE_SIM_PASSWORD";

void simPrint(const QString& line) { toolPrint("service-sim", line); }

} // namespace

// Returns 2 when the options, the password, the seed or the log file cannot be used, 1 when the
// REST port cannot be taken, the login fails, the signal descriptor cannot be made or the
// connection ends, and 0 after a stop signal.
int main(int argc, char** argv)
{
    // Ended by SIGINT or SIGTERM, taken through a signal descriptor below.
    const sigset_t stopSignals = blockStopSignals();
    // Threads started from here on inherit the blocked signals, so none of them dies of a SIGTERM
    // that is meant for the signal descriptor.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zt-service-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated service for the local demo: signalling and REST."));
    parser.addHelpOption();
    const XmppServerOptions server;
    // References into server, not copies: the parser and the lookups below use the same option
    // objects.
    const QCommandLineOption &host = server.host, &port = server.port, &domain = server.domain;
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("Service account."),
                                     QStringLiteral("name"), QStringLiteral("svc"));
    const QCommandLineOption resource(QStringLiteral("resource"), QStringLiteral("Service resource."),
                                      QStringLiteral("name"), QStringLiteral("sim"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        QStringLiteral("File whose first line is the account password (default: $%1).")
            .arg(QLatin1String(kSimPasswordVariable)),
        QStringLiteral("path"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"), QStringLiteral("Extra trusted CA certificate (PEM)."),
                                    QStringLiteral("path"));
    const QCommandLineOption srsHost(QStringLiteral("srs-host"), QStringLiteral("Media server host given to rooms."),
                                     QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption srsPort(QStringLiteral("srs-port"), QStringLiteral("Media server API port."),
                                     QStringLiteral("port"), QStringLiteral("1985"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Demo data: users, rooms, bookings, history and contacts (JSON)."),
                                  QStringLiteral("path"));
    const QCommandLineOption restBind(QStringLiteral("rest-bind"), QStringLiteral("Address the REST face listens on."),
                                      QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption restPort(QStringLiteral("rest-port"),
                                      QStringLiteral("Serve the REST face on this port (0: a free one); printed as "
                                                     "\"REST_PORT n\" on standard output."),
                                      QStringLiteral("port"));
    const QCommandLineOption restLog(QStringLiteral("rest-log"),
                                     QStringLiteral("File for the REST face's line per request (default: standard error)."),
                                     QStringLiteral("path"));
    const QCommandLineOption prosodyConfig(
        QStringLiteral("prosody-config"),
        QStringLiteral("The XMPP server's configuration, whose accounts registration and password reset change."),
        QStringLiteral("path"));
    const QCommandLineOption roomDevice(
        QStringLiteral("room-device"),
        QStringLiteral("Number of a room device on the local network that takes projections directly."),
        QStringLiteral("number"));
    parser.addOptions({host, port, domain, account, resource, passwordFile, caFile, srsHost, srsPort, seed, restBind,
                       restPort, restLog, prosodyConfig, roomDevice});
    // Prints the help or an error and exits by itself on --help or an unknown option.
    parser.process(app);

    bool portOk = false;
    // Checked as an int, because the cast to quint16 further down would wrap: 65537 would become
    // port 1.
    const int portNumber = parser.value(port).toInt(&portOk);
    if (!portOk || portNumber < 1 || portNumber > 65535) {
        simPrint(QStringLiteral("invalid port %1").arg(parser.value(port)));
        return 2;
    }
    // Starts as true so that a missing --rest-port passes the check. Zero is accepted here, unlike
    // above, as it asks the system for a free port. The address must be a literal one: "localhost"
    // gives a null QHostAddress and is refused, since no name is looked up.
    bool restPortOk = true;
    const int restPortNumber = parser.isSet(restPort) ? parser.value(restPort).toInt(&restPortOk) : 0;
    const QHostAddress restAddress(parser.value(restBind));
    if (!restPortOk || restPortNumber < 0 || restPortNumber > 65535 || restAddress.isNull()) {
        simPrint(QStringLiteral("give --rest-bind an IP address and --rest-port 0-65535"));
        return 2;
    }

    ServiceSimulator::Options options;
    options.domain = parser.value(domain);
    options.account = parser.value(account);
    options.resource = parser.value(resource);
    options.password = toolSecret(parser.value(passwordFile), kSimPasswordVariable);
    options.caFile = parser.value(caFile);
    options.srsHost = parser.value(srsHost);
    options.srsPort = parser.value(srsPort);
    // In the demo a meeting exists as soon as somebody joins it.
    options.createRoomsOnJoin = true;
    // Nothing waits for requests here; keep only a few.
    options.requestLimit = 64;
    if (options.password.isEmpty()) {
        simPrint(QStringLiteral("no password: give --password-file or set %1").arg(QLatin1String(kSimPasswordVariable)));
        return 2;
    }

    // The options are not moved in: the media server's address and the domain are read from them
    // again below.
    ServiceSimulator sim(options);
    sim.setLogHandler(simPrint);
    // A member who left a room: its streams end at the room's media server
    // at once, as the service tells it (the member's client says nothing).
    QNetworkAccessManager network;
    // The network manager may only be used in the thread it lives in, so the handler just queues
    // the request to the event loop of app, whichever thread it is called on. r and jid are
    // captured by value because the handler's argument may be gone when the queued call runs.
    // Nothing is sent before app.exec().
    sim.setMediaReleaseHandler([&app, &network, jid = sim.jid()](const ServiceSimulator::MediaRelease& r) {
        QMetaObject::invokeMethod(
            &app,
            [&network, r, jid] {
                QNetworkRequest request(QUrl(QStringLiteral("http://%1:%2/rtc/v1/leave/").arg(r.srsHost, r.srsPort)));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
                request.setRawHeader("jid", jid.toUtf8());
                request.setRawHeader("vwt", "service");
                // A media server that accepts the connection but stays silent would otherwise hold
                // the reply open; after 5 s it is aborted and finishes with an error, which is
                // logged below.
                request.setTransferTimeout(5000);
                const nlohmann::json body{{"roomId", r.roomId.toStdString()}, {"zuvanor_number", r.number.toStdString()}};
                QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
                // The reply is also the context object, so the connection goes away with it. An
                // HTTP status of 400 or above counts as an error too. A failed leave is logged and
                // not tried again.
                QObject::connect(reply, &QNetworkReply::finished, reply, [reply, r] {
                    if (reply->error() != QNetworkReply::NoError)
                        simPrint(QStringLiteral("the media server did not take the leave of %1 in %2: %3")
                                     .arg(r.number, r.roomId, reply->errorString()));
                    // Deleted later because this runs inside the reply's own signal.
                    reply->deleteLater();
                });
            },
            Qt::QueuedConnection);
    });
    // An empty object rather than null, so that without --seed the REST face still gets an object
    // to read.
    nlohmann::json data = nlohmann::json::object();
    if (parser.isSet(seed)) {
        QString error;
        data = simdemo::readSeed(parser.value(seed), &error);
        // The REST face's fields are checked before apply() changes the simulator. checkSeed()
        // names only the field, so the file's path is put in front.
        if (error.isEmpty() && !data.is_null())
            if (const QString wrong = RestStandin::checkSeed(data); !wrong.isEmpty())
                error = parser.value(seed) + QStringLiteral(": ") + wrong;
        // One message serves all three steps. An error from reading or checking skips apply()
        // through the short circuit; otherwise apply() fills in its own.
        if (!error.isEmpty() || !simdemo::apply(sim, data, options.srsHost, options.srsPort, &error)) {
            simPrint(QStringLiteral("bad seed: %1").arg(error));
            return 2;
        }
    }

    // The device keeps no session here: it is told online, a direct share's target.
    if (parser.isSet(roomDevice))
        sim.setUser(parser.value(roomDevice),
                    {{"state", "1"}, {"pst", "online"}, {"moreInfo", {{"shareScreen", "1"}, {"canP2P", "1"}}}});

    // The REST face listens first, so that a taken port is told at once.
    std::unique_ptr<RestStandin> rest;
    // Declared outside the block because the log function keeps a reference to it and is called
    // for requests long after the block has ended.
    QFile restLogFile(parser.value(restLog));
    if (parser.isSet(restPort)) {
        RestStandin::Options restOptions;
        restOptions.prosodyConfig = parser.value(prosodyConfig);
        restOptions.xmppDomain = options.domain;
        if (parser.isSet(restLog)) {
            // Append keeps the lines of earlier runs.
            if (!restLogFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
                simPrint(QStringLiteral("cannot write %1").arg(restLogFile.fileName()));
                return 2;
            }
            restOptions.log = [&restLogFile](const QString& line) {
                restLogFile.write("[rest-standin] " + line.toUtf8() + '\n');
                // Flushed after each line, so the log can be followed while the service runs and a
                // killed process loses no finished line.
                restLogFile.flush();
            };
        }
        // Works on the same simulator object as the signalling face, which is how both see the
        // same rooms and meetings.
        rest = std::make_unique<RestStandin>(data, sim, std::move(restOptions));
        if (!rest->listen(restAddress, quint16(restPortNumber))) {
            simPrint(QStringLiteral("REST: cannot listen on %1:%2: %3")
                         .arg(restAddress.toString())
                         .arg(restPortNumber)
                         .arg(rest->errorText()));
            return 1;
        }
    }
    // A server just started on a busy machine may take its time; the demo
    // waits 60 s for the REST port.
    if (!sim.start(parser.value(host), quint16(portNumber), 45000)) {
        simPrint(QStringLiteral("cannot log in as %1 at %2:%3").arg(sim.jid(), parser.value(host)).arg(portNumber));
        return 1;
    }
    simPrint(QStringLiteral("serving as %1").arg(sim.jid()));
    if (rest) {
        // Printed only after the login, so whoever waits for this line finds both faces up. The
        // port is asked from the listener, as it differs from the option when that was 0.
        std::printf("REST_PORT %u\n", unsigned(rest->port()));
        // Standard output to a pipe is buffered in blocks; without the flush the line would stay
        // in the buffer and the reader would wait on.
        std::fflush(stdout);
    }

    // The descriptor reports only signals that are blocked, as they have been since the top of
    // main(). One that came during the login is still pending and makes the descriptor readable at
    // once, so the program then stops as soon as the event loop runs.
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        simPrint(QStringLiteral("cannot watch for stop signals"));
        return 1;
    }
    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
    // The signal is not read from the descriptor: its arrival is all that matters, since the loop
    // ends with it.
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&sim] {
        if (!sim.isConnected()) {
            simPrint(QStringLiteral("the connection to the server ended"));
            QCoreApplication::exit(1);
        }
    });
    // A lost connection is found by polling, so it takes up to about half a second to end the
    // program with status 1.
    watch.start(500);
    const int status = app.exec();
    ::close(signalFd);
    // Stopped here, while app and network, which the media release handler refers to, still exist;
    // network is declared after sim and would be destroyed before it.
    sim.stop();
    simPrint(QStringLiteral("stopped"));
    return status;
}

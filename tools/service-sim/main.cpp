// Runs the simulated signalling service against an XMPP server, for the local
// demo. The service account's password comes from a file or the environment,
// never from the command line.

#include "service-sim/ServiceSimulator.h"
#include "service-sim/SimDemo.h"
#include "tool-support/ToolSupport.h"

#include <nlohmann/json.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kSimPasswordVariable = "ZT_SERVICE_SIM_PASSWORD";

void simPrint(const QString& line) { toolPrint("service-sim", line); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zt-service-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated signalling service for the local demo."));
    parser.addHelpOption();
    const XmppServerOptions server;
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
                                  QStringLiteral("Demo data: users, rooms and their simulated members (JSON)."),
                                  QStringLiteral("path"));
    parser.addOptions({host, port, domain, account, resource, passwordFile, caFile, srsHost, srsPort, seed});
    parser.process(app);

    bool portOk = false;
    const int portNumber = parser.value(port).toInt(&portOk);
    if (!portOk || portNumber < 1 || portNumber > 65535) {
        simPrint(QStringLiteral("invalid port %1").arg(parser.value(port)));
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

    // Ended by SIGINT or SIGTERM, taken synchronously below.
    const sigset_t stopSignals = blockStopSignals();

    ServiceSimulator sim(options);
    sim.setLogHandler(simPrint);
    if (parser.isSet(seed)) {
        QString error;
        const nlohmann::json data = simdemo::readSeed(parser.value(seed), &error);
        if (data.is_null() || !simdemo::apply(sim, data, options.srsHost, options.srsPort, &error)) {
            simPrint(QStringLiteral("bad seed: %1").arg(error));
            return 2;
        }
    }
    if (!sim.start(parser.value(host), quint16(portNumber), 10000)) {
        simPrint(QStringLiteral("cannot log in as %1 at %2:%3").arg(sim.jid(), parser.value(host)).arg(portNumber));
        return 1;
    }
    simPrint(QStringLiteral("serving as %1").arg(sim.jid()));

    const timespec turn{0, 500 * 1000 * 1000};
    for (;;) {
        const int sig = sigtimedwait(&stopSignals, nullptr, &turn);
        if (sig == SIGINT || sig == SIGTERM)
            break;
        if (!sim.isConnected()) {
            simPrint(QStringLiteral("the connection to the server ended"));
            return 1;
        }
    }
    sim.stop();
    simPrint(QStringLiteral("stopped"));
    return 0;
}

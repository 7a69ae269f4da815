// The second user of the local demo service: signs in, answers direct calls
// with a test pattern and a tone, and places calls when told through a named
// pipe ("call <number>", "hangup"). Prints "READY <account>" once signed in.
// The password comes from a file or the environment, never from the command
// line.

#include "DemoPeer.h"
#include "PeerControl.h"

#include "runtime/ProcessExit.h"
#include "signalling/XMPPClient.h"
#include "tool-support/ToolSupport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr const char* kPeerPasswordVariable = "ZT_DEMO_PEER_PASSWORD";

void peerPrint(const QString& line) { toolPrint("demo-peer", line); }

} // namespace

int main(int argc, char** argv)
{
    rt::keepTlsStateAtExit();
    // Ended by SIGINT or SIGTERM, read from a descriptor by the event loop.
    // Blocked before any thread starts, so that every thread inherits it.
    const sigset_t stopSignals = blockStopSignals();

    // No window is ever shown; the camera preview still needs a widget.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zt-demo-peer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Second user of the local demo: answers and places direct calls."));
    parser.addHelpOption();
    const XmppServerOptions server;
    const QCommandLineOption &host = server.host, &port = server.port, &domain = server.domain;
    const QCommandLineOption serviceJid(QStringLiteral("service-jid"), QStringLiteral("The signalling service's JID."),
                                        QStringLiteral("jid"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("Own account (phone number)."),
                                     QStringLiteral("number"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        QStringLiteral("File whose first line is the account password (default: $%1).")
            .arg(QLatin1String(kPeerPasswordVariable)),
        QStringLiteral("path"));
    const QCommandLineOption control(QStringLiteral("control"),
                                     QStringLiteral("Named pipe of commands: \"call <number>\", \"hangup\"."),
                                     QStringLiteral("path"));
    const QCommandLineOption ringMs(QStringLiteral("ring-ms"), QStringLiteral("Ring time before answering."),
                                    QStringLiteral("ms"), QStringLiteral("1000"));
    parser.addOptions({host, port, domain, serviceJid, account, passwordFile, control, ringMs});
    parser.process(app);

    bool portOk = false;
    const int portNumber = parser.value(port).toInt(&portOk);
    bool ringOk = false;
    const int ring = parser.value(ringMs).toInt(&ringOk);
    if (!portOk || portNumber < 1 || portNumber > 65535 || !ringOk || ring < 0 || ring > 600000) {
        peerPrint(QStringLiteral("invalid --port or --ring-ms"));
        return 2;
    }
    DemoPeer::Options options;
    options.host = parser.value(host);
    options.port = quint16(portNumber);
    options.domain = parser.value(domain);
    options.serviceJid = parser.value(serviceJid);
    options.account = parser.value(account);
    options.password = toolSecret(parser.value(passwordFile), kPeerPasswordVariable);
    options.ringMs = ring;
    if (options.account.isEmpty() || options.password.isEmpty()) {
        peerPrint(QStringLiteral("give --account and a password (--password-file or $%1)")
                      .arg(QLatin1String(kPeerPasswordVariable)));
        return 2;
    }

    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        peerPrint(QStringLiteral("cannot watch for stop signals"));
        return 1;
    }
    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);

    auto peer = DemoPeer::create(options, peerPrint);
    int status = 0;
    bool stopping = false;
    auto stop = [&](int code) {
        if (stopping)
            return;
        stopping = true;
        status = code;
        peer->shutdown();
        // The hang-up and the sign-out leave before the connection ends.
        QTimer::singleShot(300, &app, &QCoreApplication::quit);
    };
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
        }
        stop(0);
    });
    peer->onSessionClosed = [&] { stop(1); };

    PeerControl commands(
        [&](const QString& line) {
            if (!stopping)
                peer->command(line);
        },
        peerPrint);
    if (parser.isSet(control)) {
        QString error;
        if (!commands.open(parser.value(control), &error)) {
            peerPrint(error);
            return 2;
        }
    }

    peer->signIn([&](std::optional<QString> failure) {
        if (failure) {
            peerPrint(QStringLiteral("cannot sign in as %1 at %2:%3: %4")
                          .arg(options.account, options.host)
                          .arg(options.port)
                          .arg(*failure));
            status = 1;
            stopping = true;
            app.exit(1);
            return;
        }
        peerPrint(QStringLiteral("signed in as %1; answers direct calls").arg(options.account));
        std::printf("READY %s\n", options.account.toUtf8().constData());
        std::fflush(stdout);
    });

    app.exec();
    peer.reset();
    XMPPClient::sharedInstance().destory();
    ::close(signalFd);
    return status;
}

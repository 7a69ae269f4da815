/*
 * Starts a pulseaudio process with its home, runtime folder, socket and log under one temporary
 * folder, and waits until it accepts a client. start() settles the paths that server() and
 * environment() build on, so those are of use only after it. The same environment serves the
 * server and the child processes meant to reach it.
 */
#include "support/PrivatePulseServer.h"

#include "support/WaitBound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTest>

namespace testsupport {

PrivatePulseServer::PrivatePulseServer(QStringList modules) : modules_(std::move(modules)) {}

bool PrivatePulseServer::available() { return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(); }

bool PrivatePulseServer::start()
{
    if (!dir_.isValid() || !available())
        return false;
    runtime_ = dir_.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime_);
    // The folder is for the owner alone; the socket in it is set up to ask clients for no
    // authentication.
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    socket_ = runtime_ + QStringLiteral("/pa.sock");
    QStringList args{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes")};
    for (const QString& module : modules_)
        args << QStringLiteral("-L") << module;
    // The socket module is named last, after the caller's modules, so these are loaded by the time
    // a client gets through.
    args << QStringLiteral("-L")
         << QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket_);
    if (!process_.start(QStringLiteral("pulseaudio"), args, dir_.path() + QStringLiteral("/pulseaudio.log"),
                        environment()))
        return false;
    // The socket file appears just before the server listens on it: ready
    // once a client gets through.
    return QTest::qWaitFor(
        [&] {
            // Until the file exists there is nothing to connect to, and qWaitFor() calls again
            // later.
            if (!QFileInfo::exists(socket_))
                return false;
            QLocalSocket probe;
            probe.connectToServer(socket_);
            const bool connected = probe.waitForConnected(100);
            // The connection was only a test; dropping it leaves no client behind on the server.
            probe.abort();
            return connected;
        },
        waitBound(5000));
}

QString PrivatePulseServer::server() const { return QStringLiteral("unix:") + socket_; }

QStringList PrivatePulseServer::environment() const
{
    return {QStringLiteral("XDG_RUNTIME_DIR=") + runtime_, QStringLiteral("HOME=") + dir_.path(),
            QStringLiteral("PULSE_SERVER=") + server()};
}

QString PrivatePulseServer::logText() const
{
    QFile log(dir_.path() + QStringLiteral("/pulseaudio.log"));
    // An unreadable log, as before the first start, gives an empty text.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace testsupport

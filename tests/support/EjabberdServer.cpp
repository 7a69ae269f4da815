/*
 * Runs a private ejabberd node for a test. start() finds the installed application, fills a
 * temporary folder with a link to it, a certificate and a configuration, launches erl there and
 * reads the log until the server is up. The ports and the rate are members that
 * writeConfiguration() puts into the template, so they are set before it runs. Once the node is
 * up, administer() carries the account and session calls to it over plain HTTP on the second port.
 * Failed steps describe themselves in error_, which a later failure overwrites.
 */
#include "support/EjabberdServer.h"

#include "support/FreePort.h"
#include "support/LocalServerTools.h"
#include "support/WaitBound.h"
#include "support/BuildTree.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

#ifndef ZT_EJABBERD_TEMPLATE
#error "ZT_EJABBERD_TEMPLATE must name the server configuration template"
#endif

namespace testsupport {

namespace {

// Erlang boots in a few seconds on a quiet machine and loads the server's
// configuration in tens of seconds on a loaded one; both are stretched by the
// wait scale. The administration interface answers once the server is up.
constexpr int kEjabberdStartTimeoutMs = 150000;
constexpr int kEjabberdApiTimeoutMs = 30000;

// The installed ejabberd application's folder (.../ejabberd-<version>),
// empty when it is not installed: where Debian and Erlang put it
// (/usr/lib/<triplet>, /usr/lib/erlang/lib), else anywhere under /usr/lib
// (a walk of all of it takes seconds).
QString ejabberdApplication()
{
    // The name alone does not settle it: the folder must also hold the compiled application's
    // ebin/ejabberd.app.
    const auto application = [](const QDir& dir) {
        return dir.dirName().startsWith(QLatin1String("ejabberd")) && dir.exists(QStringLiteral("ebin/ejabberd.app"));
    };
    // Erlang's own folder comes first, then each direct subfolder of /usr/lib, which covers the
    // triplet without knowing the architecture.
    QStringList parents{QStringLiteral("/usr/lib/erlang/lib")};
    for (const QString& name : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        parents << QStringLiteral("/usr/lib/") + name;
    for (const QString& parent : parents) {
        const QDir folder(parent);
        // Sorted by name and the first match wins, so with several versions installed the choice
        // is the same on each run.
        for (const QString& name : folder.entryList({QStringLiteral("ejabberd*")}, QDir::Dirs, QDir::Name))
            if (application(QDir(folder.filePath(name))))
                return folder.filePath(name);
    }
    QDirIterator it(QStringLiteral("/usr/lib"), {QStringLiteral("ejabberd.app")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // For .../ejabberd-1/ebin/ejabberd.app, dir() is the ebin folder and cdUp() moves on to
        // .../ejabberd-1, which has to pass the same test as above.
        QDir dir = QFileInfo(it.next()).dir(); // .../ejabberd-<version>/ebin
        if (dir.dirName() == QLatin1String("ebin") && dir.cdUp() && application(dir))
            return dir.path();
    }
    return {};
}

} // namespace

EjabberdServer::EjabberdServer()
{
    // With the variable set, whatever its value, the folder with the configuration and logs
    // outlives the test for a look afterwards.
    if (qEnvironmentVariableIsSet("ZT_KEEP_TEST_HOME"))
        dir_.setAutoRemove(false);
}

// The body runs before the members are destroyed, so the node is stopped before dir_ removes the
// folder it works in.
EjabberdServer::~EjabberdServer() { stop(); }

QString EjabberdServer::certificateFile() const { return dir_.filePath(QStringLiteral("certs/localhost.crt")); }

QString EjabberdServer::logFile() const { return dir_.filePath(QStringLiteral("logs/ejabberd.log")); }

QString EjabberdServer::logTail(int lines) const { return lastLines(readTextFile(logFile()), lines); }

bool EjabberdServer::writeConfiguration(bool tls)
{
    QString text = readTextFile(testsupport::sourceFile(ZT_EJABBERD_TEMPLATE));
    if (text.isEmpty()) {
        error_ = QStringLiteral("cannot read the server template %1").arg(testsupport::sourceFile(ZT_EJABBERD_TEMPLATE));
        return false;
    }
    text.replace(QStringLiteral("@DIR@"), dir_.path());
    // The leading @ keeps @PORT@ from matching inside @API_PORT@, so the order of these two does
    // not matter.
    text.replace(QStringLiteral("@API_PORT@"), QString::number(apiPort_));
    text.replace(QStringLiteral("@PORT@"), QString::number(port_));
    text.replace(QStringLiteral("@TLS@"), tls ? QStringLiteral("true") : QStringLiteral("false"));
    text.replace(QStringLiteral("@RATE@"), QString::number(bytesPerSecond_));
    // Truncating matters on a second attempt or a restart, when the file still names the previous
    // ports.
    QFile f(dir_.filePath(QStringLiteral("ejabberd.yml")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write %1").arg(f.fileName());
        return false;
    }
    return true;
}

bool EjabberdServer::start(bool tls, int bytesPerSecond)
{
    // While a process id is held the call changes nothing: `tls` and `bytesPerSecond` take effect
    // only on a start that launches a node.
    if (process_.pid() > 0)
        return true;
    bytesPerSecond_ = bytesPerSecond;
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no private folder");
        return false;
    }
    const QString application = ejabberdApplication();
    if (application.isEmpty()) {
        error_ = QStringLiteral("ejabberd is not installed (scripts/setup installs it)");
        return false;
    }
    const QDir root(dir_.path());
    for (const char* sub : {"certs", "logs", "spool", "libs"})
        root.mkpath(QString::fromLatin1(sub));
    // Erlang's code server looks into every entry of each folder of
    // ERL_LIBS; the system's library folder holds thousands, which took a
    // start one to two minutes. A folder of this server's own holds the one.
    const QString libraries = root.filePath(QStringLiteral("libs"));
    const QString link = libraries + QStringLiteral("/ejabberd");
    // The folder outlives stop(), so a restart finds the link already there, and QFile::link()
    // would fail on an existing name.
    if (!QFileInfo(link).exists() && !QFile::link(application, link)) {
        error_ = QStringLiteral("cannot link %1 into %2").arg(application, libraries);
        return false;
    }
    // Made once per object: after a restart the server shows the same certificate, and a client
    // set up to trust it can connect again.
    if (!QFile::exists(certificateFile()) && !makeLocalhostCertificate(root.filePath(QStringLiteral("certs")), &error_))
        return false;

    // Another process may take a free port before the server binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        apiPort_ = freeLoopbackPort();
        // The two ports are asked for one after the other, so the same number can come back twice;
        // the two listeners cannot share it.
        if (port_ == 0 || apiPort_ == 0 || port_ == apiPort_ || !writeConfiguration(tls))
            return false;
        // The wait below searches the whole log, and lines left from an earlier node, such as its
        // eaddrinuse, would decide this attempt.
        QFile::remove(logFile());
        const QStringList env = {
            QStringLiteral("EJABBERD_CONFIG_PATH=") + root.filePath(QStringLiteral("ejabberd.yml")),
            QStringLiteral("EJABBERD_LOG_PATH=") + logFile(),
            QStringLiteral("ERL_LIBS=") + libraries,
            QStringLiteral("ERL_CRASH_DUMP=") + root.filePath(QStringLiteral("logs/erl_crash.dump")),
        };
        // No busy waiting of Erlang's schedulers: on CPUs shared with other
        // work the spinning took their time slices, a start five times as long.
        if (!process_.start(QStringLiteral("erl"),
                            {QStringLiteral("-noinput"), QStringLiteral("+sbwt"), QStringLiteral("none"),
                             QStringLiteral("+sbwtdcpu"), QStringLiteral("none"), QStringLiteral("+sbwtdio"),
                             QStringLiteral("none"), QStringLiteral("-mnesia"), QStringLiteral("dir"),
                             QLatin1Char('"') + root.filePath(QStringLiteral("spool")) + QLatin1Char('"'),
                             QStringLiteral("-s"), QStringLiteral("ejabberd")},
                            root.filePath(QStringLiteral("erl.out")), env, root.path())) {
            error_ = QStringLiteral("cannot start erl");
            return false;
        }
        // %1 stays open here and is filled with port_ where the text is searched for or reported.
        const QString ready = QStringLiteral("Start accepting TCP connections at 127.0.0.1:%1 for ejabberd_c2s");
        QElapsedTimer waited;
        waited.start();
        QDeadlineTimer deadline(waitBound(kEjabberdStartTimeoutMs));
        bool up = false;
        bool portTaken = false;
        // Four things end the wait: both listeners in the log, a taken port, the node's exit or
        // the deadline.
        while (!deadline.hasExpired() && process_.isRunning()) {
            const QString log = readTextFile(logFile());
            if (log.contains(ready.arg(port_)) && log.contains(QStringLiteral("127.0.0.1:%1").arg(apiPort_))) {
                up = true;
                break;
            }
            // Erlang's name for an address already bound, the one failure that new ports can cure.
            if (log.contains(QStringLiteral("eaddrinuse"))) {
                portTaken = true;
                break;
            }
            QThread::msleep(20);
        }
        // The log lines are only the first sign; both ports must also take a connection before
        // start() reports success.
        if (up && waitForPort(port_, waitBound(kEjabberdStartTimeoutMs))
            && waitForPort(apiPort_, waitBound(kEjabberdStartTimeoutMs)))
            return true;
        // Composed before stop(), while isRunning() still tells a node that died by itself from
        // one that was too slow.
        error_ = startFailure(QStringLiteral("ejabberd"),
                              up ? QStringLiteral("its ports %1 and %2 to take connections").arg(port_).arg(apiPort_)
                                 : QStringLiteral("\"%1\" and the administration port %2 in its log")
                                       .arg(ready.arg(port_))
                                       .arg(apiPort_),
                              waited.elapsed(), !process_.isRunning())
                 + QLatin1Char('\n') + logTail() + QLatin1Char('\n')
                 + lastLines(readTextFile(root.filePath(QStringLiteral("erl.out"))), 20);
        stop();
        // Other failures would most likely repeat, each after another long wait, so only a taken
        // port leads to the next of the three attempts.
        if (!portTaken)
            return false;
    }
    return false;
}

bool EjabberdServer::administer(const QString& command, const QByteArray& body)
{
    QTcpSocket socket;
    socket.connectToHost(host(), apiPort_);
    if (!socket.waitForConnected(waitBound(kEjabberdApiTimeoutMs))) {
        error_ = QStringLiteral("no administration interface: %1").arg(socket.errorString());
        return false;
    }
    // "Connection: close" has the server end the connection after its answer, which is how the
    // loop below learns that the reply is complete without parsing its length.
    socket.write("POST /api/" + command.toLatin1() + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                 + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\n\r\n" + body);
    QByteArray reply;
    QDeadlineTimer deadline(waitBound(kEjabberdApiTimeoutMs));
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        // Each wait lasts a second at most and never past the deadline: with 400 ms left it waits
        // 400 ms.
        socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
        reply += socket.readAll();
    }
    // Bytes that came in together with the close are still buffered when the loop sees the state
    // change.
    reply += socket.readAll();
    // The status line alone decides; the body only serves the error text. A reply that never came
    // is empty and fails here too.
    if (!reply.startsWith("HTTP/1.1 200")) {
        error_ = QStringLiteral("%1 failed: %2").arg(command, QString::fromUtf8(reply));
        return false;
    }
    return true;
}

QString EjabberdServer::addAccount(const QString& user)
{
    // Two 64-bit numbers in base 36 give up to 13 characters each, digits and lower-case letters
    // only, so the password needs no JSON escaping. `user` goes in as it is and must hold no
    // quotes or backslashes.
    const QString password = QString::number(QRandomGenerator::system()->generate64(), 36)
                             + QString::number(QRandomGenerator::system()->generate64(), 36);
    const QByteArray body = "{\"user\":\"" + user.toUtf8() + "\",\"host\":\"" + domain().toUtf8()
                            + "\",\"password\":\"" + password.toUtf8() + "\"}";
    return administer(QStringLiteral("register"), body) ? password : QString();
}

bool EjabberdServer::kickSession(const QString& user, const QString& resource)
{
    const QByteArray body = "{\"user\":\"" + user.toUtf8() + "\",\"host\":\"" + domain().toUtf8()
                            + "\",\"resource\":\"" + resource.toUtf8() + "\",\"reason\":\"test\"}";
    return administer(QStringLiteral("kick_session"), body);
}

bool EjabberdServer::pause() { return process_.pause(waitBound(5000)); }

bool EjabberdServer::resume() { return process_.resume(); }

void EjabberdServer::stop() { process_.stop(); }

void EjabberdServer::kill()
{
    // SIGKILL leaves the node no chance to say goodbye to its clients, as in a crash; stop() then
    // clears up after the ended child.
    process_.signal(SIGKILL);
    process_.stop();
}

bool EjabberdServer::isRunning() { return process_.isRunning(); }

} // namespace testsupport

#include "support/ProsodyServer.h"

#include "support/FreePort.h"
#include "support/LocalServerTools.h"
#include "support/WaitBound.h"
#include "support/BuildTree.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

#ifndef ZT_PROSODY_TEMPLATE
#error "ZT_PROSODY_TEMPLATE must name the server configuration template"
#endif

namespace testsupport {

namespace {

// Prosody starts in well under a second on a quiet machine.
constexpr int kStartTimeoutMs = 30000;
constexpr quint16 kTemplatePort = 25222;

} // namespace

ProsodyServer::ProsodyServer()
{
    // Kept with the test home for a look at the server's log.
    if (qEnvironmentVariableIsSet("ZT_KEEP_TEST_HOME"))
        dir_.setAutoRemove(false);
}

ProsodyServer::~ProsodyServer() { stop(); }

QString ProsodyServer::configFile() const { return dir_.filePath(QStringLiteral("prosody.cfg.lua")); }

QString ProsodyServer::logFile() const { return dir_.filePath(QStringLiteral("data/prosody.log")); }

QString ProsodyServer::certificateFile() const { return dir_.filePath(QStringLiteral("certs/localhost.crt")); }

bool ProsodyServer::run(const QString& program, const QStringList& args, QString* output)
{
    return runTool(program, args, output, &error_);
}

bool ProsodyServer::writeConfiguration()
{
    QString text = readTextFile(testsupport::sourceFile(ZT_PROSODY_TEMPLATE));
    if (text.isEmpty()) {
        error_ = QStringLiteral("cannot read the server template %1").arg(testsupport::sourceFile(ZT_PROSODY_TEMPLATE));
        return false;
    }
    text.replace(QStringLiteral("@DIR@"), dir_.path());
    text.replace(QString::number(kTemplatePort), QString::number(port_));
    QFile f(configFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write %1").arg(configFile());
        return false;
    }
    return true;
}

bool ProsodyServer::makeCertificate()
{
    return makeLocalhostCertificate(dir_.filePath(QStringLiteral("certs")), &error_);
}

bool ProsodyServer::start(bool tls)
{
    if (process_.pid() > 0)
        return true;
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no private folder");
        return false;
    }
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    QDir(dir_.path()).mkpath(QStringLiteral("certs"));
    if (tls && !QFile::exists(certificateFile()) && !makeCertificate())
        return false;

    // Another process may take the free port before the server binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        if (port_ == 0 || !writeConfiguration())
            return false;
        QFile::remove(logFile());
        if (!process_.start(QStringLiteral("prosody"), {QStringLiteral("--config"), configFile(), QStringLiteral("-F")},
                            dir_.filePath(QStringLiteral("prosody.out")))) {
            error_ = QStringLiteral("cannot start prosody");
            return false;
        }
        const QString ready = QStringLiteral("Activated service 'c2s' on [127.0.0.1]:%1").arg(port_);
        QElapsedTimer waited;
        waited.start();
        QDeadlineTimer deadline(waitBound(kStartTimeoutMs));
        bool up = false;
        bool portTaken = false;
        while (!deadline.hasExpired() && process_.isRunning()) {
            const QString log = readTextFile(logFile());
            if (log.contains(ready)) {
                up = true;
                break;
            }
            if (log.contains(QStringLiteral("Failed to open server port"))) {
                portTaken = true;
                break;
            }
            QThread::msleep(10);
        }
        if (up && waitForPort(port_, waitBound(kStartTimeoutMs)))
            return true;
        error_ = startFailure(QStringLiteral("prosody"),
                              up ? QStringLiteral("its port %1 to take connections").arg(port_)
                                 : QStringLiteral("\"%1\" in its log").arg(ready),
                              waited.elapsed(), !process_.isRunning())
                 + QLatin1Char('\n') + logTail();
        stop();
        if (!portTaken)
            return false;
    }
    return false;
}

QString ProsodyServer::addAccount(const QString& user)
{
    const QString password = QString::number(QRandomGenerator::system()->generate64(), 36)
                             + QString::number(QRandomGenerator::system()->generate64(), 36);
    if (port_ == 0) {
        // The configuration exists once a port is chosen; before start() make one.
        QDir(dir_.path()).mkpath(QStringLiteral("data"));
        QDir(dir_.path()).mkpath(QStringLiteral("certs"));
        port_ = freeLoopbackPort();
        if (!writeConfiguration())
            return {};
    }
    if (!run(QStringLiteral("prosodyctl"),
             {QStringLiteral("--config"), configFile(), QStringLiteral("register"), user, domain(), password}))
        return {};
    return password;
}

bool ProsodyServer::shell(const QString& command)
{
    return run(QStringLiteral("prosodyctl"), {QStringLiteral("--config"), configFile(), QStringLiteral("shell"), command});
}

bool ProsodyServer::pause() { return process_.pause(waitBound(5000)); }

bool ProsodyServer::resume() { return process_.resume(); }

void ProsodyServer::stop() { process_.stop(); }

void ProsodyServer::kill()
{
    process_.signal(SIGKILL);
    process_.stop();
}

bool ProsodyServer::isRunning() { return process_.isRunning(); }

QString ProsodyServer::logTail(int lines) const { return lastLines(readTextFile(logFile()), lines); }

} // namespace testsupport

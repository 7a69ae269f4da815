#pragma once

#include "support/ChildProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A real XMPP server for tests: its configuration is generated from the
// loopback-only template in a private folder, it listens on a free loopback
// port, its accounts get passwords generated per run, and it is stopped by its
// own process id. Works as root and as an ordinary user.
class ProsodyServer {
public:
    ProsodyServer();
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    // With `tls` the server also offers STARTTLS with a self-signed
    // certificate for "localhost" (see certificateFile()); plain logins stay
    // allowed. False, with errorText(), when the server did not come up.
    bool start(bool tls = false);

    // Registers an account and returns its generated password; empty on failure.
    QString addAccount(const QString& user);

    // Runs a command of the server's admin shell, e.g. "c2s:close('a@localhost/r')".
    bool shell(const QString& command);

    // Freezes and thaws the server process (a server that stops answering).
    bool pause();
    bool resume();
    // Stops the server (SIGTERM, then SIGKILL).
    void stop();
    // Ends the server at once, without closing its sessions.
    void kill();
    bool isRunning();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString domain() const { return QStringLiteral("localhost"); }
    quint16 port() const { return port_; }
    // The server's certificate (PEM), to be trusted as a CA by a client.
    QString certificateFile() const;
    QString directory() const { return dir_.path(); }
    // The server's configuration, for its command-line tool.
    QString configFile() const;
    QString errorText() const { return error_; }
    // The end of the server's log, for failure messages.
    QString logTail(int lines = 40) const;

private:
    bool writeConfiguration();
    bool makeCertificate();
    bool run(const QString& program, const QStringList& args, QString* output = nullptr);
    QString logFile() const;

    QTemporaryDir dir_;
    ChildProcess process_;
    quint16 port_ = 0;
    QString error_;
};

} // namespace testsupport

#pragma once

#include "support/ChildProcess.h"

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A second real XMPP server for tests, with the habits of a large deployment:
// STARTTLS required (with `tls`), no offline storage and clients read through
// a shaper (`shaperBytesPerSecond` unless told otherwise). Its configuration
// is made from the loopback-only template in a private folder; it listens on
// free loopback ports, accounts are made through its administration interface
// on loopback and it is stopped by its own process id. The Erlang node runs
// directly as the current user, also as root (the control script would switch
// to the package's user, which cannot read the private folder), and without
// distribution, so no port mapper is left behind.
class EjabberdServer {
public:
    static constexpr int shaperBytesPerSecond = 100000;
    // ejabberd's packaged "normal" shaper.
    static constexpr int packagedShaperBytesPerSecond = 3000;

    EjabberdServer();
    ~EjabberdServer();
    EjabberdServer(const EjabberdServer&) = delete;
    EjabberdServer& operator=(const EjabberdServer&) = delete;

    // False, with errorText(), when the server did not come up (or is not
    // installed: scripts/setup installs it). Clients are read at
    // `bytesPerSecond` at most.
    bool start(bool tls = true, int bytesPerSecond = shaperBytesPerSecond);

    // Registers an account on the running server and returns its generated
    // password; empty on failure.
    QString addAccount(const QString& user);
    // Ends a client's session from the server, as an administrator does.
    bool kickSession(const QString& user, const QString& resource);

    bool pause();
    bool resume();
    void stop();
    void kill();
    bool isRunning();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString domain() const { return QStringLiteral("localhost"); }
    quint16 port() const { return port_; }
    QString certificateFile() const;
    QString errorText() const { return error_; }
    QString logTail(int lines = 40) const;

private:
    bool writeConfiguration(bool tls);
    // POSTs `body` to the administration command `command`.
    bool administer(const QString& command, const QByteArray& body);
    QString logFile() const;

    QTemporaryDir dir_;
    ChildProcess process_;
    quint16 port_ = 0;
    quint16 apiPort_ = 0;
    int bytesPerSecond_ = shaperBytesPerSecond;
    QString error_;
};

} // namespace testsupport

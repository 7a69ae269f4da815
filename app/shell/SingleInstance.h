#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <list>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QThread;

namespace rt {
class TimerHandle;
}

// One running program per user: the first launch holds a lock and listens on a
// local socket in the runtime folder; a later launch hands its arguments to
// it and ends. The socket is served on its own thread, so a later launch is
// answered at once even while the first one is still starting; the arguments
// reach argumentsReceived on this object's thread once its event loop runs.
// A connection that has not sent its line within lineTimeout is closed, and
// at most maxConnections are open at once: a new one closes the oldest.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds lineTimeout{5000};
    static constexpr int maxConnections = 8;

    // `name` names the lock and the socket inside `runtimeDirectory`.
    explicit SingleInstance(QString name = QStringLiteral("ZuvanorTouch"), QString runtimeDirectory = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, Secondary, Failed };
    // Primary: this process runs the program and receives later launches'
    // arguments. Secondary: `arguments` went to the running one; end now.
    // Failed: another instance runs but did not take the arguments.
    Role start(const QStringList& arguments, int timeoutMs = 3000);

    QString socketPath() const;
    static QString defaultRuntimeDirectory();

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    struct Connection;

    void acceptConnections(QLocalServer* server);
    void readLine(QLocalSocket* socket);
    // Closes the connection if it is still open; on the socket's thread.
    void drop(QLocalSocket* socket);

    const QString name_;
    const QString directory_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QThread> thread_;
    QLocalServer* server_ = nullptr; // lives on thread_
    std::list<Connection> connections_; // oldest first; used on thread_ only
};

/*
 * A lock file decides the role in start(). The holder runs a local server on its own thread; any
 * other launch sends its arguments as one JSON line and waits for "ok". On the server side
 * acceptConnections() registers a socket, readLine() parses and answers, and drop() is the way a
 * single connection leaves the list. Deadlines fire on the main thread, so they hop to the
 * server's thread before touching connections_.
 */
#include "shell/SingleInstance.h"

#include "runtime/Clock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

// A launch's arguments are a short list; anything longer is not ours.
constexpr qint64 kMaxArgumentsMessage = 64 * 1024;

// Compact JSON escapes line breaks inside strings, so the only raw newline is the final one and
// marks the end of the message: a and b become ["a","b"] plus a newline.
QByteArray encodeArguments(const QStringList& arguments)
{
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

struct SingleInstance::Connection {
    QLocalSocket* socket;
    rt::TimerHandle deadline;
};

SingleInstance::SingleInstance(QString name, QString runtimeDirectory, QObject* parent)
    : QObject(parent),
      name_(std::move(name)),
      directory_(runtimeDirectory.isEmpty() ? defaultRuntimeDirectory() : std::move(runtimeDirectory))
{
}

SingleInstance::~SingleInstance()
{
    // Only a primary has a thread and a server to take down.
    if (!thread_)
        return;
    // The server must be deleted on the thread it lives on. The call blocks so that this object
    // outlives the work, and would deadlock if the destructor ran on that same thread.
    QMetaObject::invokeMethod(
        server_,
        [this, server = server_] {
            for (auto& connection : connections_)
                connection.deadline.cancel();
            connections_.clear(); // the sockets go with the server
            delete server;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    // Destroying a QThread that still runs aborts the program, so its end is awaited before the
    // members go.
    thread_->wait();
}

QString SingleInstance::defaultRuntimeDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

QString SingleInstance::socketPath() const { return QDir(directory_).filePath(name_ + QStringLiteral(".socket")); }

SingleInstance::Role SingleInstance::start(const QStringList& arguments, int timeoutMs)
{
    QDir().mkpath(directory_);
    lock_ = std::make_unique<QLockFile>(QDir(directory_).filePath(name_ + QStringLiteral(".lock")));
    // A lock left by a process that died is taken over.
    if (lock_->tryLock(0)) {
        // Done only with the lock held: a socket file left by a crash would make listen() fail,
        // but removing it without the lock would cut off a running instance.
        QLocalServer::removeServer(socketPath());
        thread_ = std::make_unique<QThread>();
        thread_->setObjectName(QStringLiteral("single-instance"));
        // The event loop must be running before the blocking call below, which otherwise would
        // never return.
        thread_->start();
        server_ = new QLocalServer;
        server_->moveToThread(thread_.get());
        QString failure;
        QMetaObject::invokeMethod(
            server_,
            [this, &failure] {
                // Takes effect only when set before listen().
                server_->setSocketOptions(QLocalServer::UserAccessOption);
                if (!server_->listen(socketPath())) {
                    failure = server_->errorString();
                    return;
                }
                connect(server_, &QLocalServer::newConnection, server_, [this] { acceptConnections(server_); });
            },
            Qt::BlockingQueuedConnection);
        // The program still runs without the socket; only later launches cannot reach it.
        if (!failure.isEmpty())
            qWarning("Cannot listen on %s: %s", qPrintable(socketPath()), qPrintable(failure));
        return Role::Primary;
    }
    lock_.reset();

    // The running one may still be starting: retry until it listens.
    const QDeadlineTimer deadline(timeoutMs);
    // Each try uses a fresh socket. With a timeout of 0 the deadline has already passed, so the
    // result is Failed without a try.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // All waits share one deadline: after 1200 of 3000 ms, at most 1800 ms remain for this
        // one.
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(encodeArguments(arguments));
            // The running one answers once it has the whole message.
            if (socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))) &&
                socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))) &&
                socket.readAll().startsWith("ok"))
                return Role::Secondary;
            // Once connected there is no second try, even when the answer is missing or wrong.
            return Role::Failed;
        }
        QThread::msleep(50);
    }
    return Role::Failed;
}

void SingleInstance::acceptConnections(QLocalServer* server)
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        // A later launch writes its line at once: the oldest connection is
        // the one that waits for nothing.
        if (int(connections_.size()) >= maxConnections)
            drop(connections_.front().socket);
        // Becomes null when the socket is deleted, so a deadline that fires late finds nothing to
        // close.
        QPointer<QLocalSocket> guard(socket);
        // The clock calls back on the main thread; the socket is closed on its own.
        rt::TimerHandle deadline = rt::after(lineTimeout, this, [this, guard] {
            QMetaObject::invokeMethod(server_, [this, guard] {
                if (guard)
                    drop(guard);
            });
        });
        connections_.push_back({socket, std::move(deadline)});
        connect(socket, &QLocalSocket::disconnected, socket, [this, socket] { drop(socket); });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { readLine(socket); });
    }
}

void SingleInstance::drop(QLocalSocket* socket)
{
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [socket](const Connection& c) { return c.socket == socket; });
    if (it == connections_.end())
        return;
    it->deadline.cancel();
    // Erased before abort(), which can emit disconnected and so call drop() again; that second
    // call finds no entry and returns.
    connections_.erase(it);
    socket->abort();
    // drop() can run inside one of the socket's own signals, so the deletion waits for the event
    // loop.
    socket->deleteLater();
}

void SingleInstance::readLine(QLocalSocket* socket)
{
    // A message may arrive in pieces: an incomplete line stays buffered for the next readyRead, up
    // to 65536 bytes.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxArgumentsMessage)
            drop(socket);
        return;
    }
    // A longer line that arrived whole is cut at the limit, no longer parses as an array and is
    // dropped below.
    const QByteArray line = socket->readLine(kMaxArgumentsMessage);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        drop(socket);
        return;
    }
    QStringList arguments;
    // An element that is not a string becomes an empty one, so the others keep their positions.
    for (const auto& value : doc.array())
        arguments.append(value.toString());
    // Answered before the arguments are delivered, so the later launch need not wait for a busy
    // main thread.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    QMetaObject::invokeMethod(this, [this, arguments] { emit argumentsReceived(arguments); }, Qt::QueuedConnection);
}

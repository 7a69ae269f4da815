#include "support/HttpStub.h"

#include "support/WaitBound.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace testsupport {

StubResponse StubResponse::json(int status, const QByteArray& body)
{
    StubResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Parses one request from the front of `buffer`; false while incomplete.
bool parseRequest(QByteArray& buffer, RecordedRequest& out)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    if (lines.isEmpty())
        return false;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    RecordedRequest r;
    r.method = requestLine.value(0);
    r.target = requestLine.value(1);
    const int q = r.target.indexOf('?');
    r.path = q < 0 ? r.target : r.target.left(q);
    r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    int pos = headerEnd + 4;
    if (r.headers.value("transfer-encoding").toLower() == "chunked") {
        QByteArray body;
        for (;;) {
            const int lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const int size = buffer.mid(pos, lineEnd - pos).split(';').first().trimmed().toInt(&ok, 16);
            if (!ok)
                return false;
            pos = lineEnd + 2;
            if (size == 0) {
                const int trailerEnd = buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return false;
                pos = trailerEnd + 2;
                break;
            }
            if (buffer.size() < pos + size + 2)
                return false;
            body += buffer.mid(pos, size);
            pos += size + 2;
        }
        r.body = body;
    } else {
        const int length = r.headers.value("content-length", "0").toInt();
        if (buffer.size() < pos + length)
            return false;
        r.body = buffer.mid(pos, length);
        pos += length;
    }
    buffer.remove(0, pos);
    out = r;
    return true;
}

} // namespace

// The server and its sockets live and die on the stub's own thread; the test
// thread hands data only through the mutex, the start promise and the stop
// flag, and joins the thread at the end (handovers a race detector can see,
// unlike Qt's posted events).
struct HttpStub::Impl {
    std::thread thread;
    quint16 port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> openEndless{0};
    std::atomic<qint64> endlessBytes{0};

    mutable std::mutex mutex;
    StubResponse defaultResponse = StubResponse::json(200, "{}");
    std::deque<StubResponse> queue;
    std::map<QPair<QByteArray, QByteArray>, StubResponse> routes;
    QList<RecordedRequest> recorded;

    StubResponse responseFor(const RecordedRequest& r)
    {
        std::lock_guard lock(mutex);
        recorded.append(r);
        auto it = routes.find({r.method, r.path});
        if (it != routes.end())
            return it->second;
        if (!queue.empty()) {
            auto resp = queue.front();
            queue.pop_front();
            return resp;
        }
        return defaultResponse;
    }

    void serve(std::promise<quint16>& listening)
    {
        QEventLoop loop;
        QTcpServer server;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] { onConnection(server); });
        listening.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0);
        QTimer stopCheck;
        stopCheck.callOnTimeout([this, &loop] {
            if (stopping.load())
                loop.quit();
        });
        stopCheck.start(5);
        loop.exec();
        // Sockets still open are the server's children and go with it.
    }

    void onConnection(QTcpServer& server)
    {
        while (auto* socket = server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                RecordedRequest request;
                while (parseRequest(*buffer, request))
                    answer(socket, responseFor(request));
            });
        }
    }

    void answer(QTcpSocket* socket, const StubResponse& r)
    {
        QPointer<QTcpSocket> guard(socket);
        auto send = [this, guard, r] {
            if (!guard)
                return;
            if (r.dropConnection) {
                guard->abort();
                return;
            }
            if (r.endless) {
                sendEndless(guard, r);
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
            out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
            out += "Connection: close\r\n";
            for (const auto& [name, value] : r.headers)
                out += name + ": " + value + "\r\n";
            out += "\r\n" + r.body;
            guard->write(out);
            guard->disconnectFromHost();
        };
        if (r.delayMs > 0)
            QTimer::singleShot(r.delayMs, socket, send);
        else
            send();
    }

    void sendEndless(QTcpSocket* socket, const StubResponse& r)
    {
        const QByteArray status = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
        if (!r.rawStart.isEmpty())
            socket->write(r.rawStart);
        else
            socket->write(r.endlessHeader ? status
                                          : status + "Content-Type: application/json\r\nConnection: close\r\n\r\n");
        ++openEndless;
        auto* timer = new QTimer(socket);
        timer->setInterval(r.repeatMs);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, body = r.body] {
            // Fast replies keep a little queued: what the client does not
            // take stays in the kernel's buffers.
            if (!body.isEmpty() && socket->state() == QAbstractSocket::ConnectedState &&
                socket->bytesToWrite() < 256 * 1024)
                socket->write(body);
        });
        // Counted once handed to the kernel: the client can read them then.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this](qint64 n) { endlessBytes += n; });
        QObject::connect(socket, &QTcpSocket::disconnected, timer, [this, timer] {
            timer->stop();
            --openEndless;
        });
        timer->start();
    }
};

HttpStub::HttpStub() : d(std::make_unique<Impl>())
{
    std::promise<quint16> listening;
    auto port = listening.get_future();
    d->thread = std::thread([impl = d.get(), &listening] {
        pthread_setname_np(pthread_self(), "HttpStub");
        impl->serve(listening);
    });
    d->port = port.get();
}

HttpStub::~HttpStub()
{
    d->stopping = true;
    d->thread.join();
}

quint16 HttpStub::port() const { return d->port; }

QString HttpStub::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }

void HttpStub::setDefaultResponse(const StubResponse& r)
{
    std::lock_guard lock(d->mutex);
    d->defaultResponse = r;
}

void HttpStub::enqueue(const StubResponse& r)
{
    std::lock_guard lock(d->mutex);
    d->queue.push_back(r);
}

void HttpStub::setRoute(const QByteArray& method, const QByteArray& path, const StubResponse& r)
{
    std::lock_guard lock(d->mutex);
    d->routes[{method, path}] = r;
}

QList<RecordedRequest> HttpStub::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->recorded;
}

int HttpStub::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->recorded.size());
}

bool HttpStub::waitForRequests(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(waitBound(timeoutMs));
    while (requestCount() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void HttpStub::clear()
{
    std::lock_guard lock(d->mutex);
    d->recorded.clear();
    d->queue.clear();
    d->routes.clear();
}

int HttpStub::openEndlessReplies() const { return d->openEndless.load(); }

qint64 HttpStub::endlessBytesWritten() const { return d->endlessBytes.load(); }

} // namespace testsupport

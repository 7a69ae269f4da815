/*
 * Runs one request as a chain of socket and timer events on a single thread. start() sets the
 * deadline and the silence timer and connects; the connected (or encrypted) signal leads to
 * sendRequest(), and arriving bytes go through readSome() into in_, where parse() moves stage_
 * from the head through a plain or chunked body. A followed redirect drops the socket, resets the
 * parsing state and connects again. Success and failure meet in finish(), whose finished_ flag
 * makes later events do nothing.
 */
#include "http/HttpExchange.h"

#include <QIODevice>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// What the connection reads ahead of the parser, and what one turn parses.
constexpr qint64 kReadBlock = 64 * 1024;

// Header names are case-insensitive in HTTP, so "Content-Length" and "content-length" must match.
bool sameName(const QByteArray& a, const char* b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// The redirect budget tests the member method_, because the parameter has been moved from by then;
// that relies on method_ being declared before redirectsLeft_. Methods other than an exact "GET"
// get no redirects, and a negative limit counts as 0.
HttpExchange::HttpExchange(QUrl url, QByteArray method, Fields headers, QByteArray body, Limits limits,
                           std::function<void(const Outcome&)> done)
    : url_(std::move(url)),
      method_(std::move(method)),
      requestHeaders_(std::move(headers)),
      requestBody_(std::move(body)),
      limits_(limits),
      done_(std::move(done)),
      redirectsLeft_(method_ == "GET" ? std::max(0, limits.maxRedirects) : 0)
{
}

HttpExchange::~HttpExchange()
{
    silence_.cancel();
    deadline_.cancel();
    if (socket_)
        socket_->abort();
}

// The returned pointer turns null once the exchange has deleted itself, so a caller may keep it
// for a later abort(). The flag and the parent are set before start(), so they hold for however
// early an ending comes.
QPointer<HttpExchange> HttpExchange::send(QObject* parent, QUrl url, QByteArray method, Fields headers,
                                          QByteArray body, Limits limits, std::function<void(const Outcome&)> done)
{
    auto* exchange = new HttpExchange(std::move(url), std::move(method), std::move(headers), std::move(body), limits,
                                      std::move(done));
    exchange->deleteWhenDone_ = true;
    exchange->setParent(parent);
    exchange->start();
    return exchange;
}

// A negative size is taken as 0. The device still replaces the body given to the constructor then,
// and Content-Length: 0 is sent.
void HttpExchange::setBodyDevice(QIODevice* device, qint64 size)
{
    bodyDevice_ = device;
    bodyLeft_ = std::max<qint64>(0, size);
    // A body read once cannot be sent again.
    redirectsLeft_ = 0;
}

// The deadline is set here and not in connectToServer(), which also runs for redirects, so the
// hops share one deadline.
void HttpExchange::start()
{
    deadline_ = clock_->schedule(rt::Millis(limits_.deadlineMs), rt::Millis(0), this,
                                 [this] { fail(Failure::deadline, QStringLiteral("The request timed out.")); });
    armSilence();
    connectToServer();
}

// Called whenever bytes move or a new step begins. Usually it only notes the time and leaves the
// running timer alone, which spares a cancel and a new timer for every block.
void HttpExchange::armSilence()
{
    lastMove_ = clock_->steadyNow();
    if (silence_.isActive())
        return;
    silence_ = clock_->schedule(rt::Millis(limits_.silenceMs), rt::Millis(0), this, [this] { silenceCheck(); });
}

void HttpExchange::silenceCheck()
{
    // One timer for the whole exchange: bytes that moved meanwhile push the
    // bound out from the last of them.
    const auto quiet = std::chrono::duration_cast<rt::Millis>(clock_->steadyNow() - lastMove_);
    // With a 15000 ms limit and the last byte 4000 ms after arming, the check at 15000 sees 11000
    // ms of quiet and sets the timer for the 4000 ms left. If nothing more moves, the check at
    // 19000 sees the full 15000 and fails.
    if (quiet.count() >= limits_.silenceMs) {
        fail(Failure::silence, QStringLiteral("The request timed out."));
        return;
    }
    silence_ = clock_->schedule(rt::Millis(limits_.silenceMs) - quiet, rt::Millis(0), this, [this] { silenceCheck(); });
}

// Used for the first request and again for each followed redirect, always with the current url_.
// The handlers below belong to this one socket.
void HttpExchange::connectToServer()
{
    const QString scheme = url_.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if ((!tls && scheme != QLatin1String("http")) || url_.host().isEmpty()) {
        // Reported from the event loop, as every other ending.
        QTimer::singleShot(0, this, [this, scheme] {
            fail(Failure::connection, QStringLiteral("Protocol \"%1\" is unknown").arg(scheme));
        });
        return;
    }
    if (tls && !QSslSocket::supportsSsl()) {
        QTimer::singleShot(0, this, [this] { fail(Failure::connection, QStringLiteral("TLS is not available.")); });
        return;
    }
    socket_ = tls ? new QSslSocket(this) : new QTcpSocket(this);
    // Qt holds at most this much unread data, so a fast peer is slowed by TCP flow control instead
    // of filling memory.
    socket_->setReadBufferSize(kReadBlock);
    QTcpSocket* socket = socket_;
    connect(socket, &QAbstractSocket::readyRead, this, [this] { readSome(); });
    connect(socket, &QAbstractSocket::bytesWritten, this, [this] {
        if (finished_)
            return;
        armSilence();
        if (bodyLeft_ > 0)
            writeBody();
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this] { closedByPeer(); });
    // A remote close is reported as an error too, but it is the normal end of a reply that has no
    // length, so closedByPeer() judges it by how far the reply got. If the disconnected signal
    // also arrives, finished_ makes the second call do nothing.
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            closedByPeer();
        else if (!finished_)
            fail(Failure::connection, socket->errorString());
    });
    const quint16 port = quint16(url_.port(tls ? 443 : 80));
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket_);
        // Waits for the TLS handshake, not just the TCP connection, before the request is written.
        connect(ssl, &QSslSocket::encrypted, this, [this] { sendRequest(); });
        ssl->connectToHostEncrypted(url_.host(), port);
    } else {
        connect(socket_, &QAbstractSocket::connected, this, [this] { sendRequest(); });
        socket_->connectToHost(url_.host(), port);
    }
}

// The callback runs inside this call, before abort() returns.
void HttpExchange::abort()
{
    if (!finished_)
        fail(Failure::aborted, QStringLiteral("The request was cancelled."));
}

void HttpExchange::sendRequest()
{
    if (finished_)
        return;
    armSilence();
    // The request line carries only path and query. A URL with an empty path and the query "q=1"
    // gives "?q=1", which becomes "/?q=1".
    QByteArray target = url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // QUrl gives an IPv6 host without its brackets; they are put back so that its colons are not
    // read as a port: "::1" with port 8080 is sent as "[::1]:8080".
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    // The port is named only when the URL states one; -1 means it does not.
    if (url_.port() != -1)
        host += ':' + QByteArray::number(url_.port());
    QByteArray head = method_ + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool typed = false;
    for (const auto& [name, value] : requestHeaders_) {
        // Field names and values cannot end the line or the head early.
        if (name.isEmpty() || name.contains('\r') || name.contains('\n') || name.contains(':') ||
            value.contains('\r') || value.contains('\n'))
            continue;
        // These fields are decided by this method: a caller's copy could contradict the length or
        // the closing of the connection that are written below.
        if (sameName(name, "host") || sameName(name, "content-length") || sameName(name, "connection") ||
            sameName(name, "transfer-encoding"))
            continue;
        typed = typed || sameName(name, "content-type");
        head += name + ": " + value + "\r\n";
    }
    // A POST states its length even when the body is empty, so the server does not wait for one.
    if (method_ == "POST" || !requestBody_.isEmpty() || bodyDevice_) {
        if (!typed)
            head += "Content-Type: application/x-www-form-urlencoded\r\n";
        const qint64 length = bodyDevice_ ? bodyLeft_ : requestBody_.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    // Asks the server to close after its reply, which is what ends a body sent without a length.
    head += "Connection: close\r\n\r\n";
    if (bodyDevice_) {
        socket_->write(head);
        writeBody();
    } else {
        socket_->write(head + requestBody_);
    }
}

// Called after the head and then on each bytesWritten. With full reads, a body of 100000 bytes
// goes as a block of 65536, and the other 34464 follow once less than a block is waiting.
void HttpExchange::writeBody()
{
    // At most a block waits to be sent: a large body never sits in memory.
    while (!finished_ && bodyLeft_ > 0 && socket_->bytesToWrite() < kReadBlock) {
        const QByteArray block = bodyDevice_->read(std::min(bodyLeft_, kReadBlock));
        // The length has already been promised in the head, so a device that runs dry early can
        // only end the exchange.
        if (block.isEmpty()) {
            fail(Failure::connection, QStringLiteral("The request's body could not be read."));
            return;
        }
        bodyLeft_ -= block.size();
        socket_->write(block);
    }
}

void HttpExchange::readSome()
{
    // One block a turn: a fast sender cannot hold the event loop.
    if (finished_ || !socket_)
        return;
    armSilence();
    QTcpSocket* socket = socket_;
    const QByteArray block = socket->read(kReadBlock);
    outcome_.answered = outcome_.answered || !block.isEmpty();
    in_ += block;
    // A redirect that is followed leaves this connection behind.
    if (parse() && socket == socket_ && socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this] { readSome(); });
}

// False means either "wait for more" or "failed", which callers tell apart by finished_. The count
// in headBytes_ runs on through interim replies, chunk size lines and trailers, so a reply cannot
// exceed the bound by spreading its lines out.
bool HttpExchange::takeLine(QByteArray& line)
{
    const qsizetype end = in_.indexOf('\n');
    if (end < 0) {
        // An unfinished line counts as well; otherwise a peer that never sends a newline could
        // grow in_ without end.
        if (headBytes_ + in_.size() > limits_.maxHeadBytes)
            failHeadTooLarge();
        return false;
    }
    headBytes_ += end + 1;
    if (headBytes_ > limits_.maxHeadBytes) {
        failHeadTooLarge();
        return false;
    }
    line = in_.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    in_.remove(0, end + 1);
    return true;
}

// Returns true when in_ is used up and more bytes are needed, false when the exchange ended or a
// redirect replaced the connection. A chunked "5, hello, 0, empty line" goes chunkSize, chunkData,
// chunkEnd, chunkSize, trailer and then succeeds.
bool HttpExchange::parse()
{
    while (!finished_) {
        QByteArray line;
        switch (stage_) {
        case Stage::head:
            if (!takeLine(line))
                return !finished_;
            if (!headerLine(line))
                return false;
            break;
        case Stage::trailer:
            if (!takeLine(line))
                return !finished_;
            // Trailer fields are read and dropped; the empty line after them completes the reply.
            if (line.isEmpty()) {
                succeed();
                return false;
            }
            break;
        case Stage::chunkSize: {
            if (!takeLine(line))
                return !finished_;
            bool ok = false;
            // The size is hexadecimal and may carry an extension after a semicolon: "1a;x=y" is 26
            // bytes.
            const qsizetype extension = line.indexOf(';');
            const qint64 size = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail(Failure::connection, QStringLiteral("The reply's chunked body is malformed."));
                return false;
            }
            // Compared without adding: a size near the largest number cannot wrap.
            if (size > limits_.maxBodyBytes - outcome_.body.size()) {
                failBodyTooLarge();
                return false;
            }
            remaining_ = size;
            stage_ = size == 0 ? Stage::trailer : Stage::chunkData;
            break;
        }
        case Stage::chunkData:
            if (in_.isEmpty())
                return true;
            // Takes no more than the chunk has left, so the next size line stays in in_ when both
            // came in one block.
            if (!takeBody(std::min<qint64>(remaining_, in_.size())))
                return false;
            if (remaining_ == 0)
                stage_ = Stage::chunkEnd;
            break;
        case Stage::chunkEnd:
            if (!takeLine(line))
                return !finished_;
            if (!line.isEmpty()) {
                fail(Failure::connection, QStringLiteral("The reply's chunked body is malformed."));
                return false;
            }
            stage_ = Stage::chunkSize;
            break;
        case Stage::body:
            // Tested before waiting for data, so a reply with Content-Length: 0 succeeds without
            // another byte.
            if (remaining_ == 0) {
                succeed();
                return false;
            }
            if (in_.isEmpty())
                return true;
            if (!takeBody(remaining_ < 0 ? in_.size() : std::min<qint64>(remaining_, in_.size())))
                return false;
            break;
        case Stage::done:
            return false;
        }
    }
    return false;
}

// Takes the status line first and header fields after it; sawStatus_ tells which is due. False
// means that parsing must stop, either at the end of the exchange or for a redirect.
bool HttpExchange::headerLine(const QByteArray& line)
{
    if (!sawStatus_) {
        // "HTTP/1.x 200 OK"
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int status = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
        if (!line.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(Failure::connection, QStringLiteral("The reply is not HTTP."));
            return false;
        }
        sawStatus_ = true;
        outcome_.status = status;
        return true;
    }
    if (line.isEmpty())
        return headDone();
    // A line that begins with a blank continues the previous field and is joined to it with one
    // space.
    if ((line.startsWith(' ') || line.startsWith('\t')) && !outcome_.headers.isEmpty()) {
        outcome_.headers.last().second += ' ' + line.trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        fail(Failure::connection, QStringLiteral("The reply's header is malformed."));
        return false;
    }
    outcome_.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return true;
}

// Decides from the complete head how the body will end: at once, by chunks, by a byte count or by
// the close of the connection.
bool HttpExchange::headDone()
{
    // An interim reply: the final one follows.
    if (outcome_.status >= 100 && outcome_.status < 200 && outcome_.status != 101) {
        sawStatus_ = false;
        outcome_.status = 0;
        outcome_.headers.clear();
        return true;
    }
    // Must come before the body is set up: when it returns true, stage_ and in_ already belong to
    // the next connection, and parse() must not go on with them.
    if (followRedirect())
        return false;
    // These replies have no HTTP body even if a length is given, so waiting for one would end in a
    // time-out.
    if (method_ == "HEAD" || outcome_.status == 204 || outcome_.status == 304 || outcome_.status == 101) {
        succeed();
        return false;
    }
    QByteArray length;
    bool chunked = false;
    for (const auto& [name, value] : outcome_.headers) {
        if (sameName(name, "transfer-encoding"))
            chunked = value.toLower().trimmed().endsWith("chunked");
        else if (sameName(name, "content-length")) {
            // Repeated lengths are accepted only when equal, since two different ones leave the
            // end of the body undecided.
            if (!length.isEmpty() && length != value) {
                fail(Failure::connection, QStringLiteral("The reply's header is malformed."));
                return false;
            }
            length = value;
        }
    }
    // Chunked coding wins over a Content-Length in the same head.
    if (chunked) {
        stage_ = Stage::chunkSize;
        return true;
    }
    stage_ = Stage::body;
    remaining_ = -1;
    if (!length.isEmpty()) {
        bool ok = false;
        remaining_ = length.toLongLong(&ok);
        if (!ok || remaining_ < 0) {
            fail(Failure::connection, QStringLiteral("The reply's header is malformed."));
            return false;
        }
        // Refuses an oversized body by its announced length, before any of it is stored.
        if (remaining_ > limits_.maxBodyBytes) {
            failBodyTooLarge();
            return false;
        }
    }
    return true;
}

// The body never exceeds the bound, so the subtraction cannot go below zero, and a body of exactly
// the bound passes. A remaining_ of -1 (read until close) is left as it is.
bool HttpExchange::takeBody(qint64 count)
{
    if (count > limits_.maxBodyBytes - outcome_.body.size()) {
        failBodyTooLarge();
        return false;
    }
    outcome_.body += in_.left(count);
    in_.remove(0, count);
    if (remaining_ > 0)
        remaining_ -= count;
    return true;
}

// False leaves the redirect itself as the reply to report, as when the budget is spent or the
// target is unusable. A relative Location is resolved against the current URL.
bool HttpExchange::followRedirect()
{
    const int status = outcome_.status;
    if (redirectsLeft_ <= 0 || (status != 301 && status != 302 && status != 303 && status != 307 && status != 308))
        return false;
    QByteArray location;
    for (const auto& [name, value] : outcome_.headers)
        if (sameName(name, "location"))
            location = value;
    const QUrl next = url_.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    const QString scheme = next.scheme().toLower();
    if (location.isEmpty() || !next.isValid() || next.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        (scheme == QLatin1String("http") && url_.scheme().toLower() == QLatin1String("https")))
        return false;
    --redirectsLeft_;
    // The old connection is dropped unread; the next one starts afresh
    // within the same deadline.
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
    url_ = next;
    in_.clear();
    stage_ = Stage::head;
    sawStatus_ = false;
    headBytes_ = 0;
    remaining_ = -1;
    outcome_ = Outcome();
    armSilence();
    connectToServer();
    return true;
}

void HttpExchange::closedByPeer()
{
    if (finished_ || !socket_)
        return;
    QTcpSocket* socket = socket_;
    // What arrived before the close counts.
    while (!finished_ && socket == socket_ && socket->bytesAvailable() > 0) {
        in_ += socket->read(kReadBlock);
        if (!parse())
            break;
    }
    if (finished_ || socket != socket_)
        return;
    // Only a body without a stated length is complete at the close. With a length of 100 and 60
    // bytes received, the exchange fails.
    if (stage_ == Stage::body && remaining_ < 0)
        succeed();
    else
        fail(Failure::connection, sawStatus_ ? QStringLiteral("The connection closed before the reply was complete.")
                                             : QStringLiteral("The connection closed before a reply."));
}

void HttpExchange::succeed()
{
    stage_ = Stage::done;
    finish();
}

void HttpExchange::failHeadTooLarge()
{
    fail(Failure::headTooLarge, QStringLiteral("The reply's header is larger than %1 bytes.").arg(limits_.maxHeadBytes));
}

void HttpExchange::failBodyTooLarge()
{
    fail(Failure::bodyTooLarge, QStringLiteral("The reply is larger than %1 bytes.").arg(limits_.maxBodyBytes));
}

void HttpExchange::fail(Failure failure, const QString& message)
{
    if (finished_)
        return;
    outcome_.failure = failure;
    outcome_.message = message;
    finish();
}

// The flag is set before anything else, so whatever the steps below set off finds the exchange
// ended. A failure keeps its reason, its message and answered, but no part of the reply.
void HttpExchange::finish()
{
    if (finished_)
        return;
    finished_ = true;
    silence_.cancel();
    deadline_.cancel();
    in_.clear();
    if (socket_) {
        // Whatever the peer still sends is never read.
        socket_->disconnect(this);
        socket_->abort();
    }
    if (outcome_.failure != Failure::none) {
        outcome_.status = 0;
        outcome_.headers.clear();
        outcome_.body.clear();
    }
    if (deleteWhenDone_)
        deleteLater();
    // Runs last, with timers and socket already stopped. Moving the function into a local releases
    // what it captured when the call returns, even if the exchange lives on.
    if (auto done = std::move(done_))
        done(outcome_);
}

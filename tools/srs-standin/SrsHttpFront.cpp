/*
 * Serves a small HTTP/1.1 signalling API over QTcpServer, whose publish and play requests carry an
 * SDP offer and get the answer back as JSON. Bytes gather in a per-socket Connection, parseNext
 * cuts one request at a time out of them, and handle records, checks and routes it before proceed
 * applies a scripted fault or starts an SrsSession on the shared loop. The session's answer is
 * posted back to this object's thread, where reply writes it and lets the next buffered request
 * run. Records, violations, sessions and fault rules live in the Shared state under its mutex;
 * sockets and connections_ are used without that lock. A request keeps its connection busy until
 * reply is called, so each path has to end in a reply, a close or a hung connection.
 */
#include "srs-standin/SrsHttpFront.h"

#include "srs-standin/SrsSession.h"

#include "json/BoundedJson.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace srs {

namespace {

using json = nlohmann::json;

// Compared only while no blank line has come, so it bounds how much an unfinished head can buffer.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qlonglong kMaxBodyBytes = 8 * 1024 * 1024;
// A body shorter than its Content-Length is given up after this.
constexpr qint64 kStalledBodyMs = 1000;

// Paths are compared whole, so the trailing slash counts: "/rtc/v1/play" without it gets a 404, as
// does a path with a query string.
const QByteArray kPublishPath = "/rtc/v1/publish/";
const QByteArray kPlayPath = "/rtc/v1/play/";
const QByteArray kLeavePath = "/rtc/v1/leave/";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    }
    return "Status";
}

// The code in the body is independent of the HTTP status: the Code400 fault sends code 400 under
// status 200.
QByteArray errorBody(int code, const QString& message)
{
    return QByteArray::fromStdString(json{{"code", code}, {"msg", message.toStdString()}}.dump());
}

// Whether `data` begins like an HTTP request line.
bool looksLikeRequestLine(const QByteArray& data)
{
    // Each method keeps its trailing space, so "POSTER" does not pass for "POST ".
    static const QByteArray methods[] = {"GET ", "POST ", "PUT ", "HEAD ", "DELETE ", "OPTIONS ", "PATCH "};
    for (const auto& m : methods) {
        // The second test accepts a request line that has only begun to arrive: "PO" is the start
        // of "POST ". Empty data would match too, so callers test for that first.
        if (data.startsWith(m) || m.startsWith(data))
            return true;
    }
    return false;
}

// Request line and headers of `head` (the text before the blank line);
// false when the request line is malformed.
bool parseSrsHead(const QByteArray& head, SrsHttpRequest& request)
{
    // Splitting at '\n' and trimming each line also takes off the '\r' of a CRLF ending.
    const QList<QByteArray> lines = head.split('\n');
    // value() yields an empty string for an absent part, so a short line fills the request with
    // blanks. "POST /rtc/v1/play/ HTTP/1.1" gives three parts; a doubled space gives four and
    // fails the check at the end.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is skipped. Names are stored in lower
        // case, so lookups must use lower case as well.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return first.size() == 3 && first[2].startsWith("HTTP/1.");
}

// Tells whether a rule applies to this request. An empty streamUrl or playType in the rule matches
// whatever the request has.
bool faultMatches(const SrsStandin::FaultRule& rule, bool publish, const SrsRequestInfo& info)
{
    // Zero means used up. A negative count passes here and is not decremented in handle, so such a
    // rule keeps applying.
    if (rule.count == 0)
        return false;
    if (rule.route == SrsStandin::Route::Publish && !publish)
        return false;
    if (rule.route == SrsStandin::Route::Play && publish)
        return false;
    if (!rule.streamUrl.isEmpty() && rule.streamUrl != info.streamUrl)
        return false;
    if (!rule.playType.isEmpty() && rule.playType != info.playType)
        return false;
    return true;
}

// The text ends up in the request's recorded outcome, after "fault: ".
QString faultName(SrsStandin::Fault f)
{
    switch (f) {
    case SrsStandin::Fault::Delay: return QStringLiteral("delay");
    case SrsStandin::Fault::ErrorStatusSuccess: return QStringLiteral("500 with success body");
    case SrsStandin::Fault::CodeAsString: return QStringLiteral("code as string");
    case SrsStandin::Fault::NoSdp: return QStringLiteral("no sdp");
    case SrsStandin::Fault::UnusableSdp: return QStringLiteral("unusable sdp");
    case SrsStandin::Fault::Code400: return QStringLiteral("code 400");
    case SrsStandin::Fault::NotJson: return QStringLiteral("not JSON");
    case SrsStandin::Fault::EmptyBody: return QStringLiteral("empty body");
    case SrsStandin::Fault::CloseWithoutReply: return QStringLiteral("closed");
    case SrsStandin::Fault::NeverReply: return QStringLiteral("no reply");
    case SrsStandin::Fault::UnusedPortCandidate: return QStringLiteral("unused candidate port");
    }
    return {};
}

} // namespace

SrsHttpFront::SrsHttpFront(std::shared_ptr<SrsStandin::Shared> shared) : d(std::move(shared)) {}

SrsHttpFront::~SrsHttpFront()
{
    close();
}

// Can be called again after close(): the server and timer are made once and reused.
bool SrsHttpFront::listen()
{
    if (!server_) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &SrsHttpFront::onNewConnection);
        auto* timer = new QTimer(this);
        // Checking every 250 ms against a 1000 ms limit means a stalled body is taken up roughly 1
        // to 1.25 seconds after its last data.
        timer->setInterval(250);
        connect(timer, &QTimer::timeout, this, &SrsHttpFront::checkStalled);
        timer->start();
        stallTimer_ = timer;
    }
    if (server_->isListening())
        return true;
    quint16 port = 0;
    {
        std::lock_guard lock(d->mutex);
        // A port stored by an earlier listen wins over the option, so reopening keeps the address
        // clients already know. Port 0 lets the system choose, and the chosen one is stored below.
        port = d->port ? d->port : d->options.port;
    }
    if (!server_->listen(QHostAddress(d->options.bindAddress), port))
        return false;
    std::lock_guard lock(d->mutex);
    d->port = server_->serverPort();
    d->listening = true;
    return true;
}

void SrsHttpFront::close()
{
    if (server_)
        server_->close();
    // The keys are copied and the map emptied before the sockets are aborted, so nothing changes
    // the map during the loop.
    const auto sockets = connections_.keys();
    connections_.clear();
    for (QTcpSocket* s : sockets) {
        // abort() can emit disconnected at once; cutting the connection to this object first keeps
        // the handler from onNewConnection from running as well.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    std::lock_guard lock(d->mutex);
    d->listening = false;
}

void SrsHttpFront::onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        Connection c;
        c.socket = s;
        c.lastData = QDateTime::currentMSecsSinceEpoch();
        connections_.insert(s, c);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            connections_.remove(s);
            s->deleteLater();
        });
    }
}

void SrsHttpFront::onReadable(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // Data is kept even while an earlier request is being answered; parseNext then returns at
    // once, and reply calls it again when that request is done.
    it->buffer += socket->readAll();
    it->lastData = QDateTime::currentMSecsSinceEpoch();
    parseNext(socket);
}

// Takes at most one complete request out of the buffer. It does nothing while one is in progress,
// which keeps replies in the order of the requests on that connection.
void SrsHttpFront::parseNext(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end() || it->busy || it->hung)
        return;
    QByteArray& buf = it->buffer;
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buf.size() > kMaxHeaderBytes) {
            it->busy = true;
            // Record -1 says that no request was recorded, so reply skips finishRecord. With
            // closeAfter set, reply erases the connection, so neither `it` nor `buf` may be
            // touched after this call.
            reject(socket, -1, {}, 431, QStringLiteral("header too large"), true);
        }
        return;
    }
    SrsHttpRequest request;
    if (!parseSrsHead(buf.left(end), request)) {
        it->busy = true;
        reject(socket, -1, {}, 400, QStringLiteral("malformed request line"), true);
        return;
    }
    qlonglong length = 0;
    if (request.headers.contains("content-length")) {
        bool ok = false;
        length = request.headers.value("content-length").toLongLong(&ok);
        // Text that is no number, or one too large for 64 bits, gets 400; a number outside 0 to
        // kMaxBodyBytes gets 413. Without a usable length the end of the body is unknown, so the
        // buffer is dropped and the connection closed.
        if (!ok || length < 0 || length > kMaxBodyBytes) {
            buf.clear();
            it->busy = true;
            reject(socket, -1, request, ok ? 413 : 400, QStringLiteral("Content-Length is not a usable number"), true);
            return;
        }
    }
    // The 4 is the length of the blank line's "\r\n\r\n". With a head of 100 bytes and a
    // Content-Length of 20, the body starts at 104 and the buffer must hold 124 bytes.
    const qsizetype bodyStart = end + 4;
    if (buf.size() - bodyStart < length)
        return; // more to come, or stalled (checkStalled)
    request.body = buf.mid(bodyStart, length);
    buf.remove(0, bodyStart + length);
    bool lengthTooShort = false;
    // What follows the body is either the next pipelined request, left in the buffer, or the rest
    // of a body longer than declared. With Content-Length 10 and 15 bytes of JSON, the last 5 do
    // not look like a method, so they are joined to the body and the request is marked as
    // mismatched.
    if (!buf.isEmpty() && !looksLikeRequestLine(buf)) {
        // The declared length ended inside the body.
        request.body += buf;
        buf.clear();
        lengthTooShort = true;
    }
    it->busy = true;
    it->closeAfterReply = request.headers.value("connection").toLower() == "close" || lengthTooShort;
    // Must come last: handle can reply at once and erase the connection that `it` and `buf` refer
    // to.
    handle(socket, std::move(request), lengthTooShort);
}

void SrsHttpFront::checkStalled()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        // The time runs from the last data received, not from the start of the request, so a slow
        // body that keeps arriving is not cut off.
        if (it->busy || it->hung || it->buffer.isEmpty() || now - it->lastData < kStalledBodyMs)
            continue;
        const qsizetype end = it->buffer.indexOf("\r\n\r\n");
        // An unfinished head is left to wait; only a request whose head is complete is given up
        // on.
        if (end < 0)
            continue;
        // The body never reached its Content-Length: take what came.
        SrsHttpRequest request;
        parseSrsHead(it->buffer.left(end), request);
        request.body = it->buffer.mid(end + 4);
        it->buffer.clear();
        it->busy = true;
        it->closeAfterReply = true;
        QTcpSocket* socket = it.key();
        // Queued because handle may go straight to reply, which can erase from connections_ while
        // this loop is walking it. The busy flag set above keeps parseNext off the connection
        // until the call runs.
        QMetaObject::invokeMethod(this, [this, socket, request] { handle(socket, request, true); },
                                  Qt::QueuedConnection);
    }
}

// The request is recorded before it is checked, so refused ones show up in the records too. Then
// come the route, the field checks, the strict play rule and the fault rules, in that order; a
// request refused on the way uses up no fault.
void SrsHttpFront::handle(QTcpSocket* socket, SrsHttpRequest request, bool lengthMismatch)
{
    int record = 0;
    SrsStandin::RecordedRequest r;
    r.receivedMs = QDateTime::currentMSecsSinceEpoch();
    r.method = request.method;
    r.path = request.path;
    r.headers = request.headers;
    r.body = request.body;
    // Nested no deeper than the checks (and copies of the record) can follow.
    r.json = BoundedJson::parse(std::string_view(request.body.constData(), std::size_t(request.body.size())))
                 .value_or(nullptr);
    QString jid;
    QString vwt;
    bool strict = false;
    {
        std::lock_guard lock(d->mutex);
        // Requests and sessions draw ids from the same counter, so a session's id differs from
        // that of its request.
        record = d->nextId++;
        r.id = record;
        d->requests.append(r);
        // At least one record is kept whatever the limit, so the one just added survives. Later
        // steps look records up by id and change nothing if theirs has since been pushed out.
        while (d->requests.size() > qsizetype(std::max(1, d->options.requestLimit)))
            d->requests.removeFirst();
        // Values set in the shared state take precedence over the options; strict play is on when
        // either asks for it.
        jid = d->jid.isEmpty() ? d->options.jid : d->jid;
        vwt = d->vwt.isEmpty() ? d->options.vwt : d->vwt;
        strict = d->strictPlay || d->options.strictPlay;
    }
    d->notifyChanged();

    // Only a POST is taken as a leave; another method on this path falls through to the 404 below.
    if (request.method == "POST" && request.path == kLeavePath) {
        leave(socket, record, request, jid, vwt, lengthMismatch);
        return;
    }
    const bool publish = request.path == kPublishPath;
    if (request.method != "POST" || (!publish && request.path != kPlayPath)) {
        reject(socket, record, request, 404,
               QStringLiteral("no route for %1 %2").arg(QString::fromLatin1(request.method),
                                                         QString::fromLatin1(request.path)),
               lengthMismatch);
        return;
    }
    SrsRequestInfo info;
    const QString problem = checkSrsRequest(request, publish, jid, vwt, info);
    {
        // Done before the problem is acted on, so a refused request still shows whatever was read
        // from it. The key joins room and number: room "r1" and number "2" give "r1/2".
        std::lock_guard lock(d->mutex);
        for (auto& rec : d->requests) {
            if (rec.id == record) {
                rec.streamUrl = info.streamUrl;
                rec.streamKey = info.roomId.isEmpty() ? QString() : info.roomId + QLatin1Char('/') + info.number;
                rec.playType = info.playType;
            }
        }
    }
    if (!problem.isEmpty() || lengthMismatch) {
        reject(socket, record, request, 400,
               problem.isEmpty() ? QStringLiteral("Content-Length is not the body's length") : problem,
               lengthMismatch);
        return;
    }
    // A play is refused unless a publish session with the same stream key exists. The answer goes
    // through reply and not reject, so it is not listed as a violation.
    if (!publish && strict) {
        bool published = false;
        {
            std::lock_guard lock(d->mutex);
            for (const auto& [id, s] : d->sessions) {
                if (s->setup().publish && s->setup().streamKey == info.roomId + QLatin1Char('/') + info.number)
                    published = true;
            }
        }
        if (!published) {
            reply(socket, record, 404, errorBody(404, QStringLiteral("stream not published")),
                  QStringLiteral("not published"));
            return;
        }
    }
    std::optional<SrsStandin::FaultRule> fault;
    {
        std::lock_guard lock(d->mutex);
        // The first matching rule wins and the rest are left alone. A rule with count 2 hits two
        // requests and then stands at 0, which faultMatches skips. Choosing and decrementing share
        // one lock, so a use is not counted twice.
        for (auto& rule : d->faults) {
            if (faultMatches(rule, publish, info)) {
                fault = rule;
                if (rule.count > 0)
                    --rule.count;
                break;
            }
        }
    }
    proceed(socket, record, std::move(info), fault);
}

// Ends the sessions of one member of a room and answers with how many were closed, for example
// {"closed":2,"code":0}.
void SrsHttpFront::leave(QTcpSocket* socket, int record, const SrsHttpRequest& request, const QString& jid,
                         const QString& vwt, bool lengthMismatch)
{
    QString roomId;
    QString number;
    const QString problem = checkSrsLeave(request, jid, vwt, roomId, number);
    if (!problem.isEmpty() || lengthMismatch) {
        reject(socket, record, request, 400,
               problem.isEmpty() ? QStringLiteral("Content-Length is not the body's length") : problem,
               lengthMismatch);
        return;
    }
    {
        std::lock_guard lock(d->mutex);
        for (auto& rec : d->requests) {
            if (rec.id == record)
                rec.streamKey = roomId + QLatin1Char('/') + number;
        }
    }
    const int closed = d->endMemberSessions(roomId, number);
    reply(socket, record, 200, QByteArray::fromStdString(json{{"code", 0}, {"closed", closed}}.dump()),
          QStringLiteral("answered"));
}

// Some faults are answered here and no session is made for them. ErrorStatusSuccess, CodeAsString
// and UnusedPortCandidate go on to a real session and change only its setup or its reply.
void SrsHttpFront::proceed(QTcpSocket* socket, int record, SrsRequestInfo info,
                           std::optional<SrsStandin::FaultRule> fault)
{
    using Fault = SrsStandin::Fault;
    const QString faultText = fault ? QStringLiteral("fault: ") + faultName(fault->fault) : QString();
    const std::string server = "zt-srs-standin";
    if (fault) {
        switch (fault->fault) {
        case Fault::Delay: {
            // The client may hang up during the delay, which deletes the socket; the guard then
            // turns null and nothing more is done. The second pass carries no fault, so the
            // request is delayed once and then served normally.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(fault->delayMs, this, [this, guard, record, info] {
                if (guard)
                    proceed(guard, record, info, std::nullopt);
            });
            return;
        }
        case Fault::CloseWithoutReply:
            finishRecord(record, 0, faultText);
            // The entry goes first and the signals are cut, so the disconnected handler does not
            // clean up a second time. Status 0 in the record means that no HTTP reply was sent.
            connections_.remove(socket);
            socket->disconnect(this);
            socket->disconnectFromHost();
            socket->deleteLater();
            return;
        case Fault::NeverReply:
            // A hung connection is passed over by parseNext and checkStalled, so later requests on
            // it are buffered but not answered. It stays open until the client leaves or close()
            // runs.
            if (auto it = connections_.find(socket); it != connections_.end())
                it->hung = true;
            finishRecord(record, 0, faultText);
            return;
        case Fault::NotJson:
            reply(socket, record, 200, "<html>this is not JSON</html>", faultText);
            return;
        case Fault::EmptyBody:
            reply(socket, record, 200, {}, faultText);
            return;
        case Fault::Code400:
            reply(socket, record, 200, errorBody(400, QStringLiteral("refused on request")), faultText);
            return;
        case Fault::NoSdp:
            // No session exists here, so the session id is made from the request's record number.
            reply(socket, record, 200,
                  QByteArray::fromStdString(
                      json{{"code", 0}, {"server", server}, {"sessionid", "s" + std::to_string(record)}}.dump()),
                  faultText);
            return;
        case Fault::UnusableSdp:
            // The SDP has its session lines but no media section.
            reply(socket, record, 200,
                  QByteArray::fromStdString(json{{"code", 0},
                                                 {"server", server},
                                                 {"sessionid", "s" + std::to_string(record)},
                                                 {"sdp", "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"}}
                                                .dump()),
                  faultText);
            return;
        case Fault::ErrorStatusSuccess:
        case Fault::CodeAsString:
        case Fault::UnusedPortCandidate:
            break;
        }
    }

    SrsSession::Setup setup;
    setup.publish = info.publish;
    setup.streamUrl = info.streamUrl;
    setup.streamKey = info.roomId + QLatin1Char('/') + info.number;
    setup.playType = info.playType;
    setup.requester = info.requester;
    setup.width = info.width;
    setup.height = info.height;
    // Each layer gets one entry, with 0 where the height is not an integer, so positions match
    // those in VideoInfo: heights 720, "x" and 180 give 720, 0, 180.
    if (info.publish && info.json.contains("VideoInfo") && info.json["VideoInfo"].is_array()) {
        for (const json& layer : info.json["VideoInfo"])
            setup.layerHeights.push_back(layer.is_object() && layer.value("Height", json()).is_number_integer()
                                             ? int(layer["Height"].get<long long>())
                                             : 0);
    }
    setup.offer = info.sdp;
    setup.takeServerOptions(d->options);
    setup.unusedPortCandidates = fault && fault->fault == Fault::UnusedPortCandidate;
    // For CodeAsString the session is set up to get a real answer, but it stays out of the active
    // sessions and is closed as soon as the answer is there.
    const bool discard = fault && fault->fault == Fault::CodeAsString;
    const int status = fault && fault->fault == Fault::ErrorStatusSuccess ? 500 : 200;

    // Shared holds the sessions and each session holds this callback, so a strong pointer would
    // form a cycle and neither would be freed.
    std::weak_ptr<SrsStandin::Shared> weakShared = d;
    std::shared_ptr<SrsSession> session;
    std::shared_ptr<SrsSession> replaced;
    int generation = 0;
    {
        // The id, the generation, the removal of the old session and the entry of the new one
        // share one lock, so others do not see the stream with both sessions or with neither.
        std::lock_guard lock(d->mutex);
        setup.id = d->nextId++;
        generation = d->generation;
        // A new publish replaces the stream's session, a new play the same
        // requester's play of the same stream, kind and layer.
        for (auto it = d->sessions.begin(); it != d->sessions.end(); ++it) {
            const auto& o = it->second->setup();
            if (o.publish == setup.publish && o.streamKey == setup.streamKey &&
                (setup.publish || (o.requester == setup.requester && o.playType == setup.playType &&
                                   o.height == setup.height))) {
                replaced = it->second;
                // Only moved here; it is closed later on the loop, just before the new session
                // begins.
                d->closedSessions.push_back(replaced);
                d->sessions.erase(it);
                break;
            }
        }
        session = std::make_shared<SrsSession>(*d->loop, setup, [weakShared] {
            if (auto s = weakShared.lock())
                s->notifyChanged();
        });
        if (!discard)
            d->sessions[setup.id] = session;
        else
            d->closedSessions.push_back(session);
    }
    QPointer<SrsHttpFront> front(this);
    QPointer<QTcpSocket> guard(socket);
    const int sessionId = setup.id;
    // Sessions are closed and begun on the loop, while this function returns at once and leaves
    // the connection busy until the answer comes.
    d->loop->invoke([session, replaced, front, guard, record, status, discard, faultText, generation, sessionId,
                     weakShared, server] {
        if (replaced)
            replaced->close();
        session->begin([=](const std::string& answer, const std::string& error) {
            if (discard)
                session->close();
            auto shared = weakShared.lock();
            if (!front || !shared)
                return;
            // Qt sockets may only be used in their own thread, so the reply is queued to the
            // front's thread.
            QMetaObject::invokeMethod(
                front.data(),
                [=] {
                    if (!guard)
                        return;
                    bool dropped = false;
                    {
                        std::lock_guard lock(shared->mutex);
                        // A changed generation means a restart came between the request and its
                        // answer. A failure is then put down to the restart with a 500, and not to
                        // the client's offer as a violation.
                        dropped = shared->generation != generation;
                    }
                    if (answer.empty()) {
                        if (dropped) {
                            front->reply(guard, record, 500, errorBody(500, QString::fromStdString(error)),
                                         QStringLiteral("dropped by a restart"));
                        } else {
                            {
                                std::lock_guard lock(shared->mutex);
                                // The session leaves the active map, so a play under the strict
                                // rule does not take a failed publish for a running one.
                                shared->closedSessions.push_back(session);
                                shared->sessions.erase(sessionId);
                            }
                            // Only the record's id was carried this far, so the method and path
                            // for the violation are read back from the record. They stay empty if
                            // the record has been pushed out.
                            SrsHttpRequest view;
                            {
                                std::lock_guard lock(shared->mutex);
                                for (const auto& rec : shared->requests) {
                                    if (rec.id == record) {
                                        view.method = rec.method;
                                        view.path = rec.path;
                                    }
                                }
                            }
                            front->reject(guard, record, view, 400,
                                          QStringLiteral("offer: ") + QString::fromStdString(error), false);
                        }
                        return;
                    }
                    json body{{"code", 0},
                              {"server", server},
                              {"sessionid", "s" + std::to_string(sessionId)},
                              {"sdp", answer}};
                    // Everything but the type of the code is as in a normal success: the string
                    // "0" in place of the number 0.
                    if (discard)
                        body["code"] = "0";
                    front->reply(guard, record, status, QByteArray::fromStdString(body.dump()),
                                 faultText.isEmpty() ? QStringLiteral("answered") : faultText);
                },
                Qt::QueuedConnection);
        });
    });
}

// Lists the request as a violation, then answers with the same text. Plain refusals that are not
// the client's mistake go to reply directly.
void SrsHttpFront::reject(QTcpSocket* socket, int record, const SrsHttpRequest& request, int status,
                          const QString& what, bool closeAfter)
{
    {
        std::lock_guard lock(d->mutex);
        d->violations.append({request.method, request.path, what});
        while (d->violations.size() > qsizetype(std::max(1, d->options.requestLimit)))
            d->violations.removeFirst();
    }
    // closeAfter can only switch closing on; a connection already due to close stays so when it is
    // false. This must precede reply, which reads the flag for its Connection header.
    if (auto it = connections_.find(socket); it != connections_.end() && closeAfter)
        it->closeAfterReply = true;
    reply(socket, record, status, errorBody(status, what), QStringLiteral("rejected: ") + what);
}

void SrsHttpFront::finishRecord(int record, int status, const QString& outcome)
{
    {
        std::lock_guard lock(d->mutex);
        for (auto& rec : d->requests) {
            if (rec.id == record) {
                rec.status = status;
                rec.outcome = outcome;
            }
        }
    }
    d->notifyChanged();
}

void SrsHttpFront::reply(QTcpSocket* socket, int record, int status, const QByteArray& body, const QString& outcome)
{
    auto it = connections_.find(socket);
    // The client is gone, so nothing is written and the record is not finished either.
    if (it == connections_.end())
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += it->closeAfterReply ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += body;
    socket->write(out);
    socket->flush();
    if (record > 0)
        finishRecord(record, status, outcome);
    if (it->closeAfterReply) {
        // After this `it` is invalid, hence the return below. Cutting the signals keeps the
        // disconnected handler from releasing the socket again.
        connections_.erase(it);
        socket->disconnect(this);
        socket->disconnectFromHost();
        socket->deleteLater();
        return;
    }
    // Clearing the flag lets the next request in, which may already be in the buffer with no
    // further readyRead to announce it. parseNext is queued and not called directly, so a run of
    // pipelined requests does not nest parseNext, handle and reply ever deeper.
    it->busy = false;
    QPointer<QTcpSocket> guard(socket);
    QMetaObject::invokeMethod(
        this, [this, guard] {
            if (guard)
                parseNext(guard);
        },
        Qt::QueuedConnection);
}

} // namespace srs

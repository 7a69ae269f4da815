#include "xmpp/XmppSession.h"

#include "xmpp/XmppJid.h"
#include "xmpp/XmppLog.h"
#include "xmpp/XmppStanza.h"

#include <strophe.h>

#include <QDateTime>

#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Call actions a peer sends; every other call action comes only from the service.
const char* const kPeerActions[] = {
    "session-initiate", "session-accept", "transport-add", "content-remove", "session-terminate",
    "open-video",       "open-mic",       "open-speaker",  "close-video",    "close-mic",
    "close-speaker",    "screen_start",   "screen_stop",   "screen_pause",   "screen_continue",
};

bool isPeerAction(const QString& action)
{
    for (const char* a : kPeerActions)
        if (action == QLatin1String(a))
            return true;
    return false;
}

// In the order of the library's stream error enumeration.
const char* const kStreamErrors[] = {
    "bad-format",           "bad-namespace-prefix",    "conflict",
    "connection-timeout",   "host-gone",               "host-unknown",
    "improper-addressing",  "internal-server-error",   "invalid-from",
    "invalid-id",           "invalid-namespace",       "invalid-xml",
    "not-authorized",       "policy-violation",        "remote-connection-failed",
    "resource-constraint",  "restricted-xml",          "see-other-host",
    "system-shutdown",      "undefined-condition",     "unsupported-encoding",
    "unsupported-stanza-type", "unsupported-version",  "xml-not-well-formed",
};

QString streamErrorName(int type)
{
    if (type >= 0 && type < int(std::size(kStreamErrors)))
        return QString::fromLatin1(kStreamErrors[type]);
    return QStringLiteral("stream-error");
}

std::int32_t failureOfStreamError(int type)
{
    switch (type) {
    case XMPP_SE_CONFLICT: return 13;
    case XMPP_SE_BAD_FORMAT:
    case XMPP_SE_INVALID_XML:
    case XMPP_SE_XML_NOT_WELL_FORMED: return XmppSession::failureXml;
    case XMPP_SE_UNSUPPORTED_VERSION: return XmppSession::failureVersion;
    case XMPP_SE_NOT_AUTHORIZED: return XmppSession::failureUnauthorized;
    case XMPP_SE_SYSTEM_SHUTDOWN: return XmppSession::failureDocumentClosed;
    default: return XmppSession::failureStream;
    }
}

rt::Millis millis(int ms) { return rt::Millis(ms); }

constexpr std::size_t kRecentSends = 64;
constexpr std::size_t kRecentPeers = 16;
// How long a peer whose session ended may take to be back (a new login
// replaces its old session first) before it is told as gone.
constexpr rt::Millis kPeerBackGrace{1500};
// A session whose socket or traffic the thread cannot watch is looked at
// this often.
constexpr int kUnwatchedMs = 20;
// The longest wait while a deadline runs: the library keeps timers of its
// own while it negotiates or closes, and a test clock moves without waking
// anyone.
constexpr int kDeadlineLookMs = 1000;
// A pass reads at most 4 KiB; a TLS record holds up to 16 KiB.
constexpr int kPassesPerTlsRecord = 4;
// Long output carries a ping after every this many bytes we queue. The
// server answers each once it has read that far, so a ping queued behind the
// output is not taken for lost while the server works through it at any
// rate above this much per time-out.
constexpr qsizetype kPingEveryBytes = 4096;

// The session whose library call runs on this thread: the socket hook has
// no user data of its own.
thread_local XmppSession* tCalling = nullptr;

class LibraryCall {
public:
    explicit LibraryCall(XmppSession* session) : previous_(tCalling) { tCalling = session; }
    ~LibraryCall() { tCalling = previous_; }
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

private:
    XmppSession* previous_;
};

} // namespace

struct XmppSession::Hooks {
    static void log(void* userdata, xmpp_log_level_t level, const char* area, const char* msg)
    {
        static_cast<XmppSession*>(userdata)->libraryLine(int(level), QString::fromUtf8(area ? area : ""),
                                                         QString::fromUtf8(msg ? msg : ""));
    }

    static void connection(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError,
                           void* userdata)
    {
        auto* s = static_cast<XmppSession*>(userdata);
        if (s->releasing_)
            return;
        if (event == XMPP_CONN_CONNECT) {
            if (s->finished_) {
                // Closed while it was still connecting.
                xmpp_disconnect(conn);
                return;
            }
            s->opened();
        } else if (event == XMPP_CONN_DISCONNECT || event == XMPP_CONN_FAIL) {
            s->disconnected(error, streamError ? int(streamError->type) : -1,
                            streamError && streamError->text ? QString::fromUtf8(streamError->text) : QString());
        }
    }

    static int message(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
    {
        auto* s = static_cast<XmppSession*>(userdata);
        if (!s->releasing_ && !s->finished_)
            s->received(stanza);
        return 1;
    }

    static int presence(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
    {
        auto* s = static_cast<XmppSession*>(userdata);
        if (!s->releasing_ && !s->finished_)
            s->presenceReceived(stanza);
        return 1;
    }

    static int pingRequest(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
    {
        auto* s = static_cast<XmppSession*>(userdata);
        if (!s->releasing_ && !s->finished_)
            s->answerPing(stanza);
        return 1;
    }

    static int socketOpened(xmpp_conn_t*, void* sock)
    {
        const int fd = *static_cast<int*>(sock);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (tCalling)
            tCalling->socket_ = fd;
        return 0;
    }

    static int pingReply(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
    {
        auto* s = static_cast<XmppSession*>(userdata);
        const char* id = xmpp_stanza_get_id(stanza);
        if (!s->releasing_ && id)
            s->pingAnswered(QString::fromUtf8(id));
        return 0;
    }
};

XmppSession::XmppSession(Params params, Callbacks callbacks)
    : params_(std::move(params)), callbacks_(std::move(callbacks)),
      liveness_(millis(params_.config.pingIntervalMs), millis(params_.config.pingTimeoutMs))
{
    log_ = new xmpp_log_t{&Hooks::log, this};
}

XmppSession::~XmppSession()
{
    releasing_ = true;
    if (conn_)
        xmpp_conn_release(conn_); // closes a socket still open
    if (ctx_)
        xmpp_ctx_free(ctx_);
    delete log_;
}

void XmppSession::start()
{
    report(1);

    ctx_ = xmpp_ctx_new(nullptr, log_);
    conn_ = ctx_ ? xmpp_conn_new(ctx_) : nullptr;
    if (!conn_) {
        fail(failureSocket, QStringLiteral("cannot create the connection"));
        return;
    }

    // On loopback (tests, the demo) plain text is allowed, not forced: TLS is
    // still used whenever the server offers it, and a server that requires
    // it gets it.
    const bool plain = params_.config.allowPlainOnLoopback && XmppJid::isLoopbackHost(params_.host);
    xmpp_conn_set_flags(conn_, XMPP_CONN_FLAG_DISABLE_SM | (plain ? 0 : XMPP_CONN_FLAG_MANDATORY_TLS));
    xmpp_conn_set_jid(conn_, params_.jid.toUtf8().constData());
    xmpp_conn_set_pass(conn_, params_.password.toUtf8().constData());
    params_.password.clear();
    if (!params_.config.caFile.isEmpty())
        xmpp_conn_set_cafile(conn_, params_.config.caFile.toLocal8Bit().constData());
    xmpp_conn_set_sockopt_callback(conn_, &Hooks::socketOpened);
    xmpp_handler_add(conn_, &Hooks::message, nullptr, "message", nullptr, this);
    xmpp_handler_add(conn_, &Hooks::presence, nullptr, "presence", nullptr, this);
    xmpp_handler_add(conn_, &Hooks::pingRequest, XmppStanza::pingNamespace, "iq", "get", this);

    XmppLog::write(XmppLogLevel::info, QStringLiteral("login %1 via %2:%3%4")
                                           .arg(params_.jid, params_.host)
                                           .arg(params_.port)
                                           .arg(plain ? QStringLiteral(", TLS when offered") : QString()));

    connectDeadline_ = rt::monotonicNow() + millis(params_.config.connectTimeoutMs);
    addresses_ = hostAddresses(params_.host);
    nextAddress_ = 0;
    connectNext();
}

std::vector<QString> XmppSession::hostAddresses(const QString& host)
{
    std::vector<QString> found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) == 0) {
        for (const addrinfo* a = list; a; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
                continue;
            const QString address = QString::fromLatin1(text);
            if (std::find(found.begin(), found.end(), address) == found.end())
                found.push_back(address);
        }
        ::freeaddrinfo(list);
    }
    // Unresolved: the library resolves it and names what went wrong.
    if (found.empty())
        found.push_back(host);
    return found;
}

void XmppSession::connectNext()
{
    while (nextAddress_ < addresses_.size()) {
        const QString address = addresses_[nextAddress_++];
        tcpUp_ = false;
        connectErrno_ = 0;
        socket_ = -1;
        disconnected_ = false;
        LibraryCall call(this);
        const int rc = xmpp_connect_client(conn_, address.toUtf8().constData(),
                                           static_cast<unsigned short>(params_.port), &Hooks::connection, this);
        // A refusal told through the connection hook at once: the next one.
        if (rc == XMPP_EOK && !std::exchange(tryNextAddress_, false))
            return;
        disconnected_ = true;
    }
    fail(failureSocket, QStringLiteral("cannot connect to %1:%2").arg(params_.host).arg(params_.port));
}

void XmppSession::close(const QString& reason, bool reported)
{
    if (finished_)
        return;
    if (state_ == 3)
        sendRaw(XmppStanza::unavailable());
    finished_ = true;
    state_ = 4;
    if (!disconnected_ && conn_) {
        xmpp_disconnect(conn_);
        mayWrite_ = true;
    }
    if (reported)
        callbacks_.state(4, failureNone, reason);
    else
        XmppLog::write(XmppLogLevel::info, QStringLiteral("session of %1 replaced").arg(params_.jid));
}

XmppSession::Wait XmppSession::nextWait(rt::SteadyTime now)
{
    Wait wait;
    if (!ctx_ || disconnected_ || xmpp_conn_is_disconnected(conn_))
        return wait;
    if (socket_ < 0) {
        wait.timeoutMs = kUnwatchedMs;
        return wait;
    }
    wait.fd = socket_;
    if (xmpp_conn_is_connecting(conn_)) {
        wait.events = POLLOUT;
    } else {
        wait.events = POLLIN | (mayWrite_ ? POLLOUT : 0);
        beforeWait_ = trafficOf(socket_);
        if (!beforeWait_.known) {
            wait.timeoutMs = kUnwatchedMs;
            return wait;
        }
    }

    if (tlsPasses_ > 0) {
        wait.timeoutMs = 0;
        return wait;
    }
    std::optional<rt::SteadyTime> deadline;
    if (!finished_)
        deadline = state_ < 3 ? std::optional(connectDeadline_) : liveness_.due();
    if (!finished_ && state_ >= 3)
        for (const auto& [peer, due] : peersLeaving_)
            deadline = deadline ? std::min(*deadline, due) : due;
    if (deadline || state_ < 3 || finished_) {
        const auto left = deadline ? std::chrono::ceil<rt::Millis>(*deadline - now).count() : kDeadlineLookMs;
        wait.timeoutMs = int(std::clamp<std::int64_t>(left, 0, kDeadlineLookMs));
    }
    return wait;
}

void XmppSession::runOnce(short ready)
{
    if (ctx_ && !disconnected_) {
        LibraryCall call(this);
        const bool connecting = xmpp_conn_is_connecting(conn_);
        xmpp_run_once(ctx_, 0);
        afterPass(ready, connecting);
    }
    if (std::exchange(tryNextAddress_, false) && !finished_)
        connectNext();
    checkDeadlines();
}

void XmppSession::afterPass(short ready, bool wasConnecting)
{
    if (disconnected_ || !xmpp_conn_is_connected(conn_)) {
        mayWrite_ = false;
        tlsPasses_ = 0;
        return;
    }
    // Whatever reached the socket since the wait began (seen by the wait, or
    // counted by the kernel since) may have been read in this pass.
    const Traffic now = trafficOf(socket_);
    const bool input = (ready & POLLIN) || now.received != beforeWait_.received;
    const bool wrote = now.written != beforeWait_.written;

    // The library writes at the start of a pass, at most one TLS record of
    // an element, and its own elements do not count in its queue length:
    // what it answers to input or queues on connecting, or the rest of a
    // write, goes in the next pass, until the socket takes writes and none
    // come.
    if (input || wrote || wasConnecting)
        mayWrite_ = true;
    else if (ready & POLLOUT)
        mayWrite_ = false;

    // A pass reads at most 4 KiB. Over TLS the rest of the record it came
    // from stays decrypted inside the library, where poll does not see it.
    if (!xmpp_conn_is_secured(conn_))
        tlsPasses_ = 0;
    else if (input)
        tlsPasses_ = kPassesPerTlsRecord - 1;
    else if (tlsPasses_ > 0)
        --tlsPasses_;
}

void XmppSession::send(const XmppSignal& signal, const QString& to)
{
    if (!isOpen()) {
        callbacks_.sendFailed(signal.action, QStringLiteral("not logged in"));
        return;
    }
    if (signal.kind == QLatin1String(XmppStanza::kindCall) && !to.isEmpty())
        sendPresenceTo(to);
    const QString id = nextId("m");
    recentSends_.emplace_back(id, signal.action);
    if (recentSends_.size() > kRecentSends)
        recentSends_.pop_front();
    sendRaw(XmppStanza::message(signal, to.isEmpty() ? params_.serviceJid : to, id));
    callbacks_.sent(signal.action);
}

void XmppSession::sendPresenceTo(const QString& peer)
{
    // A call's peer is told by its server when this session ends, as this
    // session is told of the peer's end: a call never waits on a peer that
    // is gone.
    if (std::find(presenceSentTo_.begin(), presenceSentTo_.end(), peer) != presenceSentTo_.end())
        return;
    sendRaw(XmppStanza::directedPresence(peer));
    for (std::deque<QString>* sent : {&presenceSentTo_, params_.callPeers.get()}) {
        if (!sent || std::find(sent->begin(), sent->end(), peer) != sent->end())
            continue;
        sent->push_back(peer);
        if (sent->size() > kRecentPeers)
            sent->pop_front();
    }
}

void XmppSession::flush(int maxMs)
{
    if (!ctx_ || !conn_ || disconnected_)
        return;
    LibraryCall call(this);
    // Real time on purpose: a bounded wait for the socket, not a timer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (!disconnected_ && std::chrono::steady_clock::now() < deadline) {
        pollfd socket{socket_, POLLOUT, 0};
        const bool writable = ::poll(&socket, 1, 0) == 1 && (socket.revents & POLLOUT);
        const Traffic before = trafficOf(socket_);
        xmpp_run_once(ctx_, 10);
        // The queue length leaves out the element being written: all is out
        // once the socket took writes and none came.
        if (xmpp_conn_send_queue_len(conn_) == 0 && writable && trafficOf(socket_).written == before.written)
            break;
    }
}

void XmppSession::setPresence(int value)
{
    if (!isOpen())
        return;
    presence_ = value;
    sendRaw(XmppStanza::availability(value));
    sendRaw(XmppStanza::servicePresence(params_.serviceJid, presence_, params_.source, params_.appVersion,
                                        params_.config.signallingVersion));
}

void XmppSession::libraryLine(int level, const QString& area, const QString& message)
{
    if (!releasing_ && !finished_) {
        if (message == QLatin1String("connection successful")) {
            tcpUp_ = true;
            if (state_ == 1)
                report(2);
        } else if (message.startsWith(QLatin1String("connection failed, error "))) {
            connectErrno_ = message.mid(25).toInt();
        }
        // Negotiation failures; once open only the stream or socket can end it.
        if (state_ < 3) {
            if (level >= XMPP_LEVEL_ERROR && area == QLatin1String("auth"))
                authFailed_ = true;
            if ((level >= XMPP_LEVEL_ERROR && area == QLatin1String("tls"))
                || message.startsWith(QLatin1String("TLS is not supported"))
                || message.startsWith(QLatin1String("Couldn't start TLS"))
                || message.startsWith(QLatin1String("Unrecoverable TLS error")))
                tlsFailed_ = true;
            if (level >= XMPP_LEVEL_WARN && area != QLatin1String("auth")
                && (message.contains(QLatin1String("bind"), Qt::CaseInsensitive)
                    || message.contains(QLatin1String("session"), Qt::CaseInsensitive)))
                bindFailed_ = true;
        }
        if (message.startsWith(QLatin1String("RECV: ")))
            liveness_.received(rt::monotonicNow());
        if (message.startsWith(QLatin1String("SENT: </stream:stream>")))
            clientClosed_ = true;
        else if (message.startsWith(QLatin1String("RECV: </stream:stream>")) && !clientClosed_)
            serverClosed_ = true;
        if (level >= XMPP_LEVEL_WARN)
            libraryError_ = message;
    }

    // Library lines carry no credentials at warning level and above; the
    // stanza trace does, and is forwarded only on request, redacted.
    const QString line = QStringLiteral("%1: %2").arg(area, message);
    if (level >= XMPP_LEVEL_ERROR)
        XmppLog::write(XmppLogLevel::error, line);
    else if (level >= XMPP_LEVEL_WARN)
        XmppLog::write(XmppLogLevel::warning, line);
    else if (params_.config.traceStanzas)
        XmppLog::write(XmppLogLevel::debug, XmppLog::redactTrace(line));
}

void XmppSession::opened()
{
    tcpUp_ = true;
    if (state_ < 2)
        report(2);
    sendRaw(XmppStanza::availability(presence_));
    sendRaw(XmppStanza::servicePresence(params_.serviceJid, presence_, params_.source, params_.appVersion,
                                        params_.config.signallingVersion));
    liveness_.start(rt::monotonicNow());
    if (params_.callPeers)
        for (const QString& peer : std::deque<QString>(*params_.callPeers))
            sendPresenceTo(peer);
    XmppLog::write(XmppLogLevel::info, QStringLiteral("session of %1 open%2")
                                           .arg(params_.jid, xmpp_conn_is_secured(conn_) ? QStringLiteral(" over TLS")
                                                                                         : QStringLiteral(" without TLS")));
    report(3);
}

void XmppSession::disconnected(int error, int streamError, const QString& streamText)
{
    disconnected_ = true;
    if (finished_)
        return;
    // A name with several addresses (IPv6 and IPv4, say): one that takes no
    // connection leaves the next to try, after this pass.
    if (!tcpUp_ && streamError < 0 && !tlsFailed_ && !authFailed_ && !bindFailed_ && !serverClosed_
        && nextAddress_ < addresses_.size()) {
        const int err = connectErrno_ ? connectErrno_ : error;
        XmppLog::write(XmppLogLevel::info,
                       QStringLiteral("cannot connect to %1:%2 at %3%4; trying %5")
                           .arg(params_.host)
                           .arg(params_.port)
                           .arg(addresses_[nextAddress_ - 1],
                                err ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)) : QString(),
                                addresses_[nextAddress_]));
        tryNextAddress_ = true;
        return;
    }

    std::int32_t failure;
    QString reason;
    if (streamError >= 0) {
        failure = failureOfStreamError(streamError);
        reason = streamErrorName(streamError);
        if (!streamText.isEmpty())
            reason += QStringLiteral(": ") + streamText;
    } else if (tlsFailed_) {
        failure = failureTls;
        reason = QStringLiteral("TLS negotiation failed");
        if (!libraryError_.isEmpty())
            reason += QStringLiteral(": ") + libraryError_;
    } else if (authFailed_) {
        failure = failureUnauthorized;
        reason = QStringLiteral("authentication failed");
    } else if (bindFailed_) {
        failure = failureBind;
        reason = QStringLiteral("resource binding failed");
    } else if (serverClosed_) {
        failure = failureDocumentClosed;
        reason = QStringLiteral("the server closed the stream");
    } else if (!tcpUp_) {
        const int err = connectErrno_ ? connectErrno_ : error;
        failure = err == ETIMEDOUT ? failureNetworkTimeout : failureSocket;
        reason = QStringLiteral("cannot connect to %1:%2").arg(params_.host).arg(params_.port);
        if (err)
            reason += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    } else if (error == ETIMEDOUT) {
        failure = failureNetworkTimeout;
        reason = QStringLiteral("the connection timed out");
    } else {
        failure = failureConnectionClosed;
        reason = QStringLiteral("the connection was closed");
    }
    fail(failure, reason);
}

void XmppSession::received(xmpp_stanza_t* stanza)
{
    const char* type = xmpp_stanza_get_type(stanza);
    const std::optional<XmppSignal> signal = XmppStanza::read(stanza);
    if (type && std::strcmp(type, "error") == 0) {
        QString what = signal ? signal->action : QString();
        if (what.isEmpty()) {
            const char* rawId = xmpp_stanza_get_id(stanza);
            const QString id = rawId ? QString::fromUtf8(rawId) : QString();
            what = id;
            for (const auto& [sentId, action] : recentSends_)
                if (sentId == id)
                    what = action;
        }
        callbacks_.sendFailed(what, XmppStanza::errorCondition(stanza));
        return;
    }
    if (!signal)
        return;

    const QString& kind = signal->kind;
    const bool call = kind == QLatin1String(XmppStanza::kindCall);
    if (!call && kind != QLatin1String(XmppStanza::kindUser) && kind != QLatin1String(XmppStanza::kindServer)
        && kind != QLatin1String(XmppStanza::kindConf)) {
        XmppLog::write(XmppLogLevel::warning,
                       QStringLiteral("dropped a message of unknown kind \"%1\" from %2").arg(kind, signal->from));
        return;
    }
    if ((!call || !isPeerAction(signal->action)) && !fromService(signal->from)) {
        XmppLog::write(XmppLogLevel::warning,
                       QStringLiteral("dropped %1 message \"%2\" from %3: only the service may send it")
                           .arg(kind, signal->action, signal->from.isEmpty() ? QStringLiteral("(no sender)")
                                                                             : signal->from));
        return;
    }
    if (isStale(*signal))
        return;
    // A caller learns as soon as it rings here whether this session ends.
    if (call && signal->action == QLatin1String("session-initiate") && !signal->from.isEmpty())
        sendPresenceTo(signal->from);
    callbacks_.received(*signal);
}

void XmppSession::presenceReceived(xmpp_stanza_t* stanza)
{
    const char* type = xmpp_stanza_get_type(stanza);
    const char* rawFrom = xmpp_stanza_get_from(stanza);
    if (!rawFrom)
        return;
    const QString from = QString::fromUtf8(rawFrom);
    // Only a peer's sessions matter (the server stamps the sender).
    if (from.isEmpty() || fromService(from) || XmppJid::matches(from, XmppJid::bare(params_.jid)) ||
        !XmppStanza::isAttributeText(from))
        return;
    std::erase_if(peersLeaving_, [&from](const auto& leaving) { return leaving.first == from; });
    if (!type) // available: back, or there all along
        return;
    if (std::strcmp(type, "unavailable") != 0)
        return;
    XmppLog::write(XmppLogLevel::info, QStringLiteral("the session of %1 ended").arg(from));
    peersLeaving_.emplace_back(from, rt::monotonicNow() + kPeerBackGrace);
}

void XmppSession::tellPeersGone(rt::SteadyTime now)
{
    while (!peersLeaving_.empty()) {
        const auto due = std::find_if(peersLeaving_.begin(), peersLeaving_.end(),
                                      [now](const auto& leaving) { return leaving.second <= now; });
        if (due == peersLeaving_.end())
            return;
        XmppSignal signal;
        signal.kind = QString::fromLatin1(XmppStanza::kindCall);
        signal.action = QStringLiteral("presence-unavailable");
        signal.from = due->first;
        peersLeaving_.erase(due);
        callbacks_.received(signal);
    }
}

bool XmppSession::isStale(const XmppSignal& signal) const
{
    if (!signal.delayed || (signal.kind == QLatin1String(XmppStanza::kindCall) && isPeerAction(signal.action)))
        return false;
    const QDateTime stamp = QDateTime::fromString(signal.delayStamp, Qt::ISODateWithMs);
    const qint64 ageMs = stamp.isValid() ? stamp.msecsTo(rt::now()) : -1;
    if (stamp.isValid() && ageMs <= params_.config.maxServiceMessageAgeMs)
        return false;
    XmppLog::write(XmppLogLevel::warning,
                   QStringLiteral("dropped %1 message \"%2\" stored by the server since %3: too old to act on")
                       .arg(signal.kind, signal.action, signal.delayStamp.isEmpty() ? QStringLiteral("(no stamp)")
                                                                                    : signal.delayStamp));
    return true;
}

void XmppSession::answerPing(xmpp_stanza_t* stanza)
{
    const char* id = xmpp_stanza_get_id(stanza);
    const char* from = xmpp_stanza_get_from(stanza);
    if (!id)
        return;
    sendRaw(XmppStanza::pingResult(from ? QString::fromUtf8(from) : QString(), QString::fromUtf8(id)));
}

void XmppSession::pingAnswered(const QString& id)
{
    if (!liveness_.pingOutstanding() || id != pingId_)
        return;
    liveness_.answered(rt::monotonicNow());
}

void XmppSession::fail(std::int32_t failure, const QString& reason)
{
    if (finished_)
        return;
    finished_ = true;
    state_ = 4;
    if (!disconnected_ && conn_) {
        xmpp_disconnect(conn_);
        mayWrite_ = true;
    }
    XmppLog::write(XmppLogLevel::warning,
                   QStringLiteral("session of %1 ended: failure %2, %3").arg(params_.jid).arg(failure).arg(reason));
    callbacks_.state(4, failure, reason);
}

void XmppSession::report(std::int32_t state, std::int32_t failure, const QString& reason)
{
    state_ = state;
    callbacks_.state(state, failure, reason);
}

void XmppSession::checkDeadlines()
{
    if (finished_)
        return;
    const rt::SteadyTime now = rt::monotonicNow();
    if (state_ < 3) {
        if (now >= connectDeadline_)
            fail(failureNetworkTimeout, QStringLiteral("the login timed out"));
        return;
    }
    trackSendQueue(now);
    trackAcknowledged(now);
    tellPeersGone(now);
    switch (liveness_.check(now)) {
    case XmppLiveness::Step::dead:
        fail(failurePingTimeout, liveness_.pingWaitsForSocket()
                                     ? QStringLiteral("the server stopped reading: a ping could not be sent")
                                     : QStringLiteral("the server did not answer a ping"));
        break;
    case XmppLiveness::Step::ping:
        pingId_ = nextId("ping");
        xmpp_id_handler_add(conn_, &Hooks::pingReply, pingId_.toUtf8().constData(), this);
        sendRaw(XmppStanza::ping(params_.domain, pingId_));
        queuedAfterPing_ = 0;
        queuedSincePing_ = 0;
        break;
    case XmppLiveness::Step::none: break;
    }
}

void XmppSession::trackSendQueue(rt::SteadyTime now)
{
    // The library writes its queue in order: once fewer elements are left
    // than we queued after the ping, the ping has reached the socket.
    const int queued = xmpp_conn_send_queue_len(conn_);
    if (queued < queued_)
        liveness_.wrote(now);
    queued_ = queued;
    if (liveness_.pingWaitsForSocket() && queued <= queuedAfterPing_) {
        liveness_.pingWritten(now);
        pingEnd_ = trafficOf(socket_).written;
    }
}

void XmppSession::trackAcknowledged(rt::SteadyTime now)
{
    const Traffic traffic = trafficOf(socket_);
    if (!traffic.known)
        return;
    // Only what we wrote up to the ping shows the server reading towards it:
    // its system takes later output whether the server reads or not, and a
    // few kilobytes (the ping alone, say) even when it does not read at all.
    if (traffic.acknowledged > acknowledged_ && acknowledged_ + std::uint64_t(kPingEveryBytes) < pingEnd_)
        liveness_.acknowledged(now);
    acknowledged_ = traffic.acknowledged;
}

void XmppSession::sendRaw(const QByteArray& xml)
{
    if (!conn_ || disconnected_)
        return;
    xmpp_send_raw(conn_, xml.constData(), size_t(xml.size()));
    mayWrite_ = true;
    ++queued_;
    ++queuedAfterPing_;
    queuedSincePing_ += xml.size();
    if (isOpen() && params_.config.pingIntervalMs > 0 && queuedSincePing_ >= kPingEveryBytes) {
        queuedSincePing_ = 0;
        sendRaw(XmppStanza::ping(params_.domain, nextId("pace")));
    }
}

XmppSession::Traffic XmppSession::trafficOf(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_retrans) + sizeof info.tcpi_bytes_retrans)
        return {};
    // Sent once, resends aside, or not sent yet: what we wrote.
    return {true, info.tcpi_bytes_received, info.tcpi_bytes_sent - info.tcpi_bytes_retrans + info.tcpi_notsent_bytes,
            info.tcpi_bytes_acked};
}

bool XmppSession::fromService(const QString& from) const { return XmppJid::matches(from, params_.serviceJid); }

QString XmppSession::nextId(const char* prefix)
{
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(++idCounter_);
}

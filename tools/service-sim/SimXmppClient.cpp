/*
 * Runs one XMPP session on a thread of its own, the only one that touches the library's
 * connection. Other threads queue text in outgoing_; stanzas come back through the handler and,
 * while recording is on, through received_. mutex_ guards both queues and changed_ wakes whoever
 * waits for a stanza or a change of state. connect() starts the thread and close() stops and joins
 * it. The handler and the CA file are read without a lock, so set them before connect().
 */
#include "service-sim/SimXmppClient.h"

#include "support/WaitBound.h"

#include "xmpp/XmppJid.h"
#include "xmpp/XmppStanza.h"

#include <strophe.h>

#include <chrono>
#include <csignal>
#include <pthread.h>

namespace {

QString simAttribute(xmpp_stanza_t* s, const char* name)
{
    const char* v = xmpp_stanza_get_attribute(s, name);
    return v ? QString::fromUtf8(v) : QString();
}

struct SimLoop {
    std::function<void(SimXmppClient::Stanza)> deliver;
    std::function<void(bool)> connected;
};

int simOnStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
{
    auto* loop = static_cast<SimLoop*>(userdata);
    SimXmppClient::Stanza s;
    s.name = QString::fromUtf8(xmpp_stanza_get_name(stanza));
    s.type = simAttribute(stanza, "type");
    s.from = simAttribute(stanza, "from");
    if (s.name == QLatin1String("message")) {
        s.signal = XmppStanza::read(stanza);
    } else if (xmpp_stanza_t* sig = xmpp_stanza_get_child_by_name_and_ns(stanza, XmppStanza::signalElement,
                                                                          XmppStanza::signalNamespace)) {
        const int n = xmpp_stanza_get_attribute_count(sig);
        // Names and values alternate: two attributes fill four slots, names at 0 and 2, their
        // values at 1 and 3.
        std::vector<const char*> attrs(size_t(n) * 2);
        xmpp_stanza_get_attributes(sig, attrs.data(), n * 2);
        for (int i = 0; i < n; ++i)
            s.sigAttributes.insert(QString::fromUtf8(attrs[2 * i]), QString::fromUtf8(attrs[2 * i + 1]));
    }
    loop->deliver(std::move(s));
    // Nonzero keeps the handler registered; zero would drop it after one stanza.
    return 1;
}

// The library keeps one registration per function, hence two.
int simOnMessage(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
    return simOnStanza(conn, stanza, userdata);
}
int simOnPresence(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
    return simOnStanza(conn, stanza, userdata);
}

void simOnConnection(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* userdata)
{
    // An event other than XMPP_CONN_CONNECT, a failed login included, counts as the end of the
    // session.
    static_cast<SimLoop*>(userdata)->connected(event == XMPP_CONN_CONNECT);
}

} // namespace

SimXmppClient::SimXmppClient(QString jid, QString password) : jid_(std::move(jid)), password_(std::move(password)) {}

SimXmppClient::~SimXmppClient()
{
    close();
}

// May be called again, as the destructor does: the second call finds no thread to join. It must
// not be called from the stanza handler, where the thread would join itself.
void SimXmppClient::close()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void SimXmppClient::setHandler(StanzaHandler handler) { handler_ = std::move(handler); }

void SimXmppClient::setRecording(bool on) { recording_ = on; }

void SimXmppClient::setCaFile(const QString& path) { caFile_ = path; }

bool SimXmppClient::connect(const QString& host, quint16 port, int timeoutMs)
{
    // One object serves one session: stop_ and ended_ are never reset, and assigning over a thread
    // not yet joined would terminate the program.
    thread_ = std::thread([this, host, port] { run(host, port); });
    // Ready once the server echoes our initial presence: only then does it
    // route presence to this session.
    std::unique_lock lock(mutex_);
    // ended_ cuts the wait short when the login fails, instead of letting the whole timeout pass.
    changed_.wait_for(lock, std::chrono::milliseconds(testsupport::waitBound(timeoutMs)),
                      [this] { return ready_ || ended_; });
    return ready_ && connected_;
}

void SimXmppClient::run(QString host, quint16 port)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Writing to a socket the peer has closed raises SIGPIPE, which by default ends the process.
    // Blocked in this thread, it leaves the write to fail with an error.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    xmpp_initialize();
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(ctx);
    // On loopback plain text is allowed, not forced: TLS is used whenever
    // the server offers it, so a server that requires it gets it.
    const bool plain = XmppJid::isLoopbackHost(host);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_DISABLE_SM | (plain ? 0 : XMPP_CONN_FLAG_MANDATORY_TLS));
    if (!caFile_.isEmpty())
        xmpp_conn_set_cafile(conn, caFile_.toLocal8Bit().constData());
    xmpp_conn_set_jid(conn, jid_.toUtf8().constData());
    xmpp_conn_set_pass(conn, password_.toUtf8().constData());
    password_.clear();

    SimLoop loop;
    loop.deliver = [this](Stanza s) {
        // The handler goes first because record() takes the stanza over. It runs without the lock,
        // so it may call sendRaw().
        if (handler_)
            handler_(s);
        record(std::move(s));
    };
    loop.connected = [this](bool up) {
        {
            // The flags are atomic, yet they change under the lock so that a waiter between its
            // test and its sleep cannot miss the notification.
            std::lock_guard lock(mutex_);
            connected_ = up;
            if (!up)
                ended_ = true;
        }
        changed_.notify_all();
    };
    xmpp_handler_add(conn, &simOnMessage, nullptr, "message", nullptr, &loop);
    xmpp_handler_add(conn, &simOnPresence, nullptr, "presence", nullptr, &loop);
    bool presenceSent = false;
    if (xmpp_connect_client(conn, host.toUtf8().constData(), port, &simOnConnection, &loop) != XMPP_EOK) {
        loop.connected(false);
    } else {
        while (!stop_ && !ended_) {
            if (connected_ && !presenceSent) {
                xmpp_send_raw_string(conn, "<presence/>");
                presenceSent = true;
            }
            std::deque<QByteArray> out;
            {
                std::lock_guard lock(mutex_);
                // The lock is held for the swap alone, so senders do not wait while the text is
                // written.
                out.swap(outgoing_);
            }
            for (const auto& xml : out)
                xmpp_send_raw(conn, xml.constData(), size_t(xml.size()));
            xmpp_run_once(ctx, 10);
        }
        // Reached when close() asked for the end while the session was not over. The turns are
        // bounded at 20 of about 10 ms, so a silent server delays close() by some 200 ms.
        if (!ended_) {
            xmpp_disconnect(conn);
            // A few turns to write the closing element.
            for (int i = 0; i < 20 && !ended_; ++i)
                xmpp_run_once(ctx, 10);
        }
    }
    xmpp_conn_release(conn);
    xmpp_ctx_free(ctx);
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        ended_ = true;
    }
    changed_.notify_all();
}

void SimXmppClient::sendRaw(const QByteArray& xml)
{
    std::lock_guard lock(mutex_);
    outgoing_.push_back(xml);
}

void SimXmppClient::sendSignal(const XmppSignal& signal, const QString& to)
{
    QString id;
    {
        // This lock must end before sendRaw(), which takes the same mutex. Ids run "t1", "t2" and
        // so on.
        std::lock_guard lock(mutex_);
        id = QStringLiteral("t%1").arg(++idCounter_);
    }
    sendRaw(XmppStanza::message(signal, to, id));
}

void SimXmppClient::record(Stanza stanza)
{
    {
        std::lock_guard lock(mutex_);
        // The echo of our own presence has no type and comes from exactly jid_, so jid_ needs its
        // resource part.
        if (!ready_ && stanza.name == QLatin1String("presence") && stanza.type.isEmpty() && stanza.from == jid_)
            ready_ = true;
        if (recording_)
            received_.push_back(std::move(stanza));
    }
    changed_.notify_all();
}

std::optional<SimXmppClient::Stanza> SimXmppClient::waitFor(const std::function<bool(const Stanza&)>& match,
                                                            int timeoutMs)
{
    std::unique_lock lock(mutex_);
    std::optional<Stanza> found;
    // Each wake-up searches the record from its start and removes nothing: a stanza that came
    // before the call counts, and a second call can find it again. match runs under the lock, so
    // it must not call methods that take it, such as sendRaw().
    changed_.wait_for(lock, std::chrono::milliseconds(testsupport::waitBound(timeoutMs)), [&] {
        for (const auto& s : received_) {
            if (match(s)) {
                found = s;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<XmppSignal> SimXmppClient::waitForSignal(const QString& action, int timeoutMs)
{
    const auto s = waitFor([&](const Stanza& s) { return s.signal && s.signal->action == action; }, timeoutMs);
    if (!s)
        return std::nullopt;
    return s->signal;
}

bool SimXmppClient::waitForDisconnect(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(testsupport::waitBound(timeoutMs)),
                             [this] { return bool(ended_); });
}

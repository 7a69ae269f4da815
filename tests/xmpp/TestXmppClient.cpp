#include "TestXmppClient.h"

#include "xmpp/XmppStanza.h"

#include <strophe.h>

#include <chrono>
#include <csignal>
#include <pthread.h>

namespace {

QString attribute(xmpp_stanza_t* s, const char* name)
{
    const char* v = xmpp_stanza_get_attribute(s, name);
    return v ? QString::fromUtf8(v) : QString();
}

struct Loop {
    TestXmppClient* client;
    std::function<void(TestXmppClient::Stanza)> record;
    std::function<void(bool)> connected;
};

int onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
{
    auto* loop = static_cast<Loop*>(userdata);
    TestXmppClient::Stanza s;
    s.name = QString::fromUtf8(xmpp_stanza_get_name(stanza));
    s.type = attribute(stanza, "type");
    s.from = attribute(stanza, "from");
    if (s.name == QLatin1String("message")) {
        s.signal = XmppStanza::read(stanza);
    } else if (xmpp_stanza_t* sig =
                   xmpp_stanza_get_child_by_name_and_ns(stanza, XmppStanza::signalElement, XmppStanza::signalNamespace)) {
        const int n = xmpp_stanza_get_attribute_count(sig);
        std::vector<const char*> attrs(size_t(n) * 2);
        xmpp_stanza_get_attributes(sig, attrs.data(), n * 2);
        for (int i = 0; i < n; ++i)
            s.sigAttributes.insert(QString::fromUtf8(attrs[2 * i]), QString::fromUtf8(attrs[2 * i + 1]));
    }
    loop->record(std::move(s));
    return 1;
}

// The library keeps one registration per function, hence two.
int onMessage(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) { return onStanza(conn, stanza, userdata); }
int onPresence(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) { return onStanza(conn, stanza, userdata); }

void onConnection(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* userdata)
{
    static_cast<Loop*>(userdata)->connected(event == XMPP_CONN_CONNECT);
}

} // namespace

TestXmppClient::TestXmppClient(QString jid, QString password) : jid_(std::move(jid)), password_(std::move(password))
{
}

TestXmppClient::~TestXmppClient()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool TestXmppClient::connect(const QString& host, quint16 port, int timeoutMs)
{
    thread_ = std::thread([this, host, port] { run(host, port); });
    // Ready once the server echoes our initial presence: only then does it
    // route presence to this session.
    return waitFor(
               [this](const Stanza& s) {
                   return s.name == QLatin1String("presence") && s.type.isEmpty() && s.from == jid_;
               },
               timeoutMs)
           && connected_;
}

void TestXmppClient::run(QString host, quint16 port)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    xmpp_initialize();
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(ctx);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_DISABLE_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_jid(conn, jid_.toUtf8().constData());
    xmpp_conn_set_pass(conn, password_.toUtf8().constData());

    Loop loop;
    loop.client = this;
    loop.record = [this](Stanza s) { record(std::move(s)); };
    loop.connected = [this](bool up) {
        {
            std::lock_guard lock(mutex_);
            connected_ = up;
            if (!up)
                ended_ = true;
        }
        changed_.notify_all();
    };
    xmpp_handler_add(conn, &onMessage, nullptr, "message", nullptr, &loop);
    xmpp_handler_add(conn, &onPresence, nullptr, "presence", nullptr, &loop);
    bool presenceSent = false;
    if (xmpp_connect_client(conn, host.toUtf8().constData(), port, &onConnection, &loop) != XMPP_EOK) {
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
                out.swap(outgoing_);
            }
            for (const auto& xml : out)
                xmpp_send_raw(conn, xml.constData(), size_t(xml.size()));
            xmpp_run_once(ctx, 10);
        }
    }
    xmpp_conn_release(conn);
    xmpp_ctx_free(ctx);
}

void TestXmppClient::sendRaw(const QByteArray& xml)
{
    std::lock_guard lock(mutex_);
    outgoing_.push_back(xml);
}

void TestXmppClient::sendSignal(const XmppSignal& signal, const QString& to)
{
    QString id;
    {
        std::lock_guard lock(mutex_);
        id = QStringLiteral("t%1").arg(++idCounter_);
    }
    sendRaw(XmppStanza::message(signal, to, id));
}

void TestXmppClient::record(Stanza stanza)
{
    {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(stanza));
    }
    changed_.notify_all();
}

std::optional<TestXmppClient::Stanza> TestXmppClient::waitFor(const std::function<bool(const Stanza&)>& match,
                                                              int timeoutMs)
{
    std::unique_lock lock(mutex_);
    std::optional<Stanza> found;
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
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

std::optional<XmppSignal> TestXmppClient::waitForSignal(const QString& action, int timeoutMs)
{
    const auto s = waitFor([&](const Stanza& s) { return s.signal && s.signal->action == action; }, timeoutMs);
    if (!s)
        return std::nullopt;
    return s->signal;
}

bool TestXmppClient::waitForDisconnect(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return bool(ended_); });
}

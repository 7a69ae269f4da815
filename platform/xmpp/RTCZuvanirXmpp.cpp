#include "xmpp/RTCZuvanirXmpp.h"

#include "xmpp/RTCZuvanirXmppDelegate.h"
#include "xmpp/XmppEngine.h"
#include "xmpp/XmppContent.h"
#include "xmpp/XmppStanza.h"

#include <mutex>

namespace {

struct Global {
    std::mutex mutex;
    std::shared_ptr<XmppEngine> engine;
    XmppConfiguration configuration;
};

Global& global()
{
    static Global g;
    return g;
}

std::shared_ptr<XmppEngine> engine()
{
    std::lock_guard lock(global().mutex);
    return global().engine;
}

// `to` is empty for messages to the service.
bool sendSignal(XmppSignal signal, const QString& to = QString())
{
    auto e = engine();
    return e && e->send(std::move(signal), to);
}

} // namespace

void RTCZuvanirXmpp::xmppInitSDK(std::shared_ptr<RTCZuvanirXmppDelegate> delegate)
{
    std::lock_guard lock(global().mutex);
    if (global().engine) {
        global().engine->setDelegate(std::move(delegate));
        return;
    }
    global().engine = XmppEngine::create(std::move(delegate));
}

void RTCZuvanirXmpp::xmppUninitSDK()
{
    std::shared_ptr<XmppEngine> e;
    {
        std::lock_guard lock(global().mutex);
        e.swap(global().engine);
    }
    if (e)
        e->stop();
}

bool RTCZuvanirXmpp::Login(const QString& server, std::int32_t port, const QString& user, const QString& pwd,
                           std::int32_t source, const QString& version)
{
    auto e = engine();
    if (!e)
        return false;
    XmppEngine::Login login;
    login.host = server;
    login.port = port;
    login.user = user;
    login.password = pwd;
    login.source = source;
    login.version = version;
    login.config = configuration();
    return e->login(std::move(login));
}

bool RTCZuvanirXmpp::Logout()
{
    auto e = engine();
    return e && e->logout();
}

bool RTCZuvanirXmpp::SetPresence(std::int32_t presence)
{
    auto e = engine();
    return e && e->setPresence(presence);
}

bool RTCZuvanirXmpp::SendUserInfo(const QString& action, const QString& content)
{
    XmppSignal s;
    s.kind = QString::fromLatin1(XmppStanza::kindUser);
    s.action = action;
    s.content = content;
    return sendSignal(std::move(s));
}

bool RTCZuvanirXmpp::SendServerInfo(const QString& action, const QString& content)
{
    XmppSignal s;
    s.kind = QString::fromLatin1(XmppStanza::kindServer);
    s.action = action;
    s.content = content;
    return sendSignal(std::move(s));
}

bool RTCZuvanirXmpp::SendConfInfo(const QString& action, const QString& room, const QString& number,
                                  const QString& content)
{
    XmppSignal s;
    s.kind = QString::fromLatin1(XmppStanza::kindConf);
    s.action = action;
    s.room = room;
    s.number = number;
    s.content = content;
    return sendSignal(std::move(s));
}

bool RTCZuvanirXmpp::SendCallInfo(const QString& action, const QString& to, const QString& sid,
                                  const QString& version, const QString& content)
{
    XmppSignal s;
    s.kind = QString::fromLatin1(XmppStanza::kindCall);
    s.action = action;
    s.sid = sid;
    s.ver = configuration().signallingVersion;
    s.peerVer = version;
    s.content = content;
    return sendSignal(std::move(s), to);
}

std::int32_t RTCZuvanirXmpp::IsSupportCall(const QString& version)
{
    const long long peer = XmppContent::majorVersion(version);
    const long long own = XmppContent::majorVersion(configuration().signallingVersion);
    if (peer < 0 || own < 0)
        return 0;
    if (peer > own)
        return -1;
    if (peer < own)
        return 1;
    return 0;
}

void RTCZuvanirXmpp::setConfiguration(const XmppConfiguration& configuration)
{
    std::lock_guard lock(global().mutex);
    global().configuration = configuration;
}

XmppConfiguration RTCZuvanirXmpp::configuration()
{
    std::lock_guard lock(global().mutex);
    return global().configuration;
}

void RTCZuvanirXmpp::setLogHandler(XmppLogHandler handler) { XmppLog::setHandler(std::move(handler)); }

bool RTCZuvanirXmpp::runOnConnectionThread(std::function<void()> fn)
{
    auto e = engine();
    return e && e->post(std::move(fn));
}

std::optional<RTCZuvanirXmpp::LoginRefusal> RTCZuvanirXmpp::takeLoginRefusal()
{
    const auto refusal = XmppEngine::takeLoginRefusal();
    if (!refusal)
        return std::nullopt;
    return LoginRefusal{refusal->failure, refusal->reason};
}

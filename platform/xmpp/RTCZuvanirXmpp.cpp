#include "xmpp/RTCZuvanirXmpp.h"

#include "xmpp/RTCZuvanirXmppDelegate.h"
#include "xmpp/XmppEngine.h"
#include "xmpp/XmppJid.h"
#include "xmpp/XmppStanza.h"

#include <QRegularExpression>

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

// The first number in a version text; -1 when there is none.
long long majorOf(const QString& version)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const QRegularExpressionMatch m = digits.match(version);
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const long long v = m.captured(0).toLongLong(&ok);
    return ok ? v : -1;
}

// `to` is empty for messages to the service.
bool sendSignal(XmppSignal signal, const QString& to = QString())
{
    auto e = engine();
    if (!e)
        return false;
    if (signal.action.isEmpty()) {
        e->refuse(signal.action, QStringLiteral("empty action"));
        return false;
    }
    // Attribute fields may not hold line breaks or tabs either: the server
    // would turn them into blanks.
    const QString* fields[] = {&signal.action, &signal.room, &signal.number, &signal.sid,
                               &signal.ver,    &signal.peerVer, &to};
    bool sendable = XmppStanza::isXmlText(signal.content);
    for (const QString* field : fields)
        sendable = sendable && XmppStanza::isAttributeText(*field);
    if (!sendable) {
        e->refuse(signal.action, QStringLiteral("the message holds characters that cannot travel unchanged"));
        return false;
    }
    if (signal.kind == QLatin1String(XmppStanza::kindCall) && !XmppJid::isValid(to)) {
        e->refuse(signal.action, QStringLiteral("invalid address \"%1\"").arg(to));
        return false;
    }
    return e->send(std::move(signal), to);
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
    const long long peer = majorOf(version);
    const long long own = majorOf(configuration().signallingVersion);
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

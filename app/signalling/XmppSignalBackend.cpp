#include "signalling/XmppSignalBackend.h"

#include "xmpp/RTCZuvanirXmpp.h"

std::shared_ptr<SignalBackend> XmppSignalBackend::shared()
{
    static const std::shared_ptr<SignalBackend> instance = std::make_shared<XmppSignalBackend>();
    return instance;
}

bool XmppSignalBackend::Login(const QString& server, std::int32_t port, const QString& user, const QString& pwd,
                              std::int32_t source, const QString& version)
{
    return RTCZuvanirXmpp::Login(server, port, user, pwd, source, version);
}

bool XmppSignalBackend::Logout() { return RTCZuvanirXmpp::Logout(); }

bool XmppSignalBackend::SetPresence(std::int32_t presence) { return RTCZuvanirXmpp::SetPresence(presence); }

bool XmppSignalBackend::SendUserInfo(const QString& action, const QString& content)
{
    return RTCZuvanirXmpp::SendUserInfo(action, content);
}

bool XmppSignalBackend::SendServerInfo(const QString& action, const QString& content)
{
    return RTCZuvanirXmpp::SendServerInfo(action, content);
}

bool XmppSignalBackend::SendConfInfo(const QString& action, const QString& room, const QString& number,
                                     const QString& content)
{
    return RTCZuvanirXmpp::SendConfInfo(action, room, number, content);
}

bool XmppSignalBackend::SendCallInfo(const QString& action, const QString& to, const QString& sid,
                                     const QString& version, const QString& content)
{
    return RTCZuvanirXmpp::SendCallInfo(action, to, sid, version, content);
}

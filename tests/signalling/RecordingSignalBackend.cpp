#include "RecordingSignalBackend.h"

bool RecordingSignalBackend::Login(const QString& server, std::int32_t port, const QString& user, const QString& pwd,
                                   std::int32_t source, const QString& version)
{
    Call c;
    c.kind = QStringLiteral("login");
    c.server = server;
    c.port = port;
    c.user = user;
    c.pwd = pwd;
    c.source = source;
    c.version = version;
    return add(c);
}

bool RecordingSignalBackend::Logout() { return add({QStringLiteral("logout")}); }

bool RecordingSignalBackend::SetPresence(std::int32_t presence)
{
    Call c;
    c.kind = QStringLiteral("presence");
    c.presence = presence;
    return add(c);
}

bool RecordingSignalBackend::SendUserInfo(const QString& action, const QString& content)
{
    Call c;
    c.kind = QStringLiteral("user");
    c.action = action;
    c.content = content;
    return add(c);
}

bool RecordingSignalBackend::SendServerInfo(const QString& action, const QString& content)
{
    Call c;
    c.kind = QStringLiteral("server");
    c.action = action;
    c.content = content;
    return add(c);
}

bool RecordingSignalBackend::SendConfInfo(const QString& action, const QString& room, const QString& number,
                                          const QString& content)
{
    Call c;
    c.kind = QStringLiteral("conf");
    c.action = action;
    c.room = room;
    c.number = number;
    c.content = content;
    return add(c);
}

bool RecordingSignalBackend::SendCallInfo(const QString& action, const QString& to, const QString& sid,
                                          const QString& version, const QString& content)
{
    Call c;
    c.kind = QStringLiteral("call");
    c.action = action;
    c.to = to;
    c.sid = sid;
    c.version = version;
    c.content = content;
    return add(c);
}

std::vector<RecordingSignalBackend::Call> RecordingSignalBackend::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingSignalBackend::clear()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void RecordingSignalBackend::setAccepting(bool accepting)
{
    std::lock_guard lock(mutex_);
    accepting_ = accepting;
}

bool RecordingSignalBackend::add(Call call)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return accepting_;
}

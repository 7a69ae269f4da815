#pragma once

#include <QString>

#include <cstdint>

// The calls through which request handlers reach the signalling service. The
// application uses the connection (XmppSignalBackend); tests put a recorder in
// its place. Each call returns whether the message was accepted for sending.
class SignalBackend {
public:
    virtual ~SignalBackend();

    virtual bool Login(const QString& server, std::int32_t port, const QString& user, const QString& pwd,
                       std::int32_t source, const QString& version) = 0;
    virtual bool Logout() = 0;
    virtual bool SetPresence(std::int32_t presence) = 0;
    virtual bool SendUserInfo(const QString& action, const QString& content) = 0;
    virtual bool SendServerInfo(const QString& action, const QString& content) = 0;
    virtual bool SendConfInfo(const QString& action, const QString& room, const QString& number,
                              const QString& content) = 0;
    virtual bool SendCallInfo(const QString& action, const QString& to, const QString& sid, const QString& version,
                              const QString& content) = 0;
};

#pragma once

#include "signalling/SignalBackend.h"

#include <memory>

// Sends through the signalling connection (RTCZuvanirXmpp).
class XmppSignalBackend : public SignalBackend {
public:
    // The one instance the handlers use unless they are given another backend.
    static std::shared_ptr<SignalBackend> shared();

    bool Login(const QString& server, std::int32_t port, const QString& user, const QString& pwd, std::int32_t source,
               const QString& version) override;
    bool Logout() override;
    bool SetPresence(std::int32_t presence) override;
    bool SendUserInfo(const QString& action, const QString& content) override;
    bool SendServerInfo(const QString& action, const QString& content) override;
    bool SendConfInfo(const QString& action, const QString& room, const QString& number,
                      const QString& content) override;
    bool SendCallInfo(const QString& action, const QString& to, const QString& sid, const QString& version,
                      const QString& content) override;
};

#pragma once

#include "signalling/SignalBackend.h"

#include <QString>

#include <mutex>
#include <vector>

// Records every call a handler makes instead of sending it.
class RecordingSignalBackend : public SignalBackend {
public:
    struct Call {
        QString kind = {}; // "login", "logout", "presence", "user", "server", "conf", "call"
        QString action = {};
        QString room = {};
        QString number = {};
        QString to = {};
        QString sid = {};
        QString version = {};
        QString content = {};
        // Login arguments (version in `version`), and the presence value.
        QString server = {};
        int port = 0;
        QString user = {};
        QString pwd = {};
        int source = 0;
        int presence = 0;
    };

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

    std::vector<Call> calls() const;
    void clear();
    // What every call returns.
    void setAccepting(bool accepting);

private:
    bool add(Call call);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    bool accepting_ = true;
};

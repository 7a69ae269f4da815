#pragma once

#include "xmpp/RTCZuvanirXmppDelegate.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Records every delegate call, with the thread it came on.
class RecordingDelegate : public RTCZuvanirXmppDelegate {
public:
    struct Event {
        QString op; // "login", "user", "server", "conf", "call", "success", "error"
        QStringList args;
        std::thread::id thread;
    };

    void didXmppLogin(std::int32_t state, std::int32_t loginError, const QString& loginReason) override;
    void didXmppRecvUserInfo(const QString& action, const QString& content) override;
    void didXmppRecvServerInfo(const QString& action, const QString& content) override;
    void didXmppRecvConfInfo(const QString& action, const QString& room, const QString& content) override;
    void didXmppRecvCallInfo(const QString& action, const QString& from, const QString& sid, const QString& version,
                             const QString& content) override;
    void didXmppOperatorSuccess(const QString& message) override;
    void didXmppOperatorError(const QString& message, const QString& sendError) override;

    std::optional<Event> waitFor(const std::function<bool(const Event&)>& match, int timeoutMs = 5000);
    // Waits for a login report with this state (and failure, when given).
    std::optional<Event> waitForLogin(int state, std::optional<int> failure = std::nullopt, int timeoutMs = 5000);
    std::vector<Event> events() const;
    // (state, failure) of every login report so far.
    std::vector<std::pair<int, int>> logins() const;
    void clear();

    // Runs inside every login report (on the connection thread), before the
    // report is recorded.
    void setOnLogin(std::function<void(int state)> hook);

private:
    void add(Event e);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::function<void(int state)> onLogin_;
};

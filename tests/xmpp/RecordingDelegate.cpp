#include "RecordingDelegate.h"

#include "support/WaitBound.h"

#include <chrono>

void RecordingDelegate::didXmppLogin(std::int32_t state, std::int32_t loginError, const QString& loginReason)
{
    std::function<void(int)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = onLogin_;
    }
    if (hook)
        hook(state);
    add({QStringLiteral("login"), {QString::number(state), QString::number(loginError), loginReason}, {}});
}

void RecordingDelegate::setOnLogin(std::function<void(int state)> hook)
{
    std::lock_guard lock(mutex_);
    onLogin_ = std::move(hook);
}

void RecordingDelegate::didXmppRecvUserInfo(const QString& action, const QString& content)
{
    add({QStringLiteral("user"), {action, content}, {}});
}

void RecordingDelegate::didXmppRecvServerInfo(const QString& action, const QString& content)
{
    add({QStringLiteral("server"), {action, content}, {}});
}

void RecordingDelegate::didXmppRecvConfInfo(const QString& action, const QString& room, const QString& content)
{
    add({QStringLiteral("conf"), {action, room, content}, {}});
}

void RecordingDelegate::didXmppRecvCallInfo(const QString& action, const QString& from, const QString& sid,
                                            const QString& version, const QString& content)
{
    add({QStringLiteral("call"), {action, from, sid, version, content}, {}});
}

void RecordingDelegate::didXmppOperatorSuccess(const QString& message)
{
    add({QStringLiteral("success"), {message}, {}});
}

void RecordingDelegate::didXmppOperatorError(const QString& message, const QString& sendError)
{
    add({QStringLiteral("error"), {message, sendError}, {}});
}

void RecordingDelegate::add(Event e)
{
    e.thread = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    changed_.notify_all();
}

std::optional<RecordingDelegate::Event> RecordingDelegate::waitFor(const std::function<bool(const Event&)>& match,
                                                                   int timeoutMs)
{
    std::unique_lock lock(mutex_);
    std::optional<Event> found;
    changed_.wait_for(lock, std::chrono::milliseconds(testsupport::waitBound(timeoutMs)), [&] {
        for (const auto& e : events_) {
            if (match(e)) {
                found = e;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<RecordingDelegate::Event> RecordingDelegate::waitForLogin(int state, std::optional<int> failure,
                                                                        int timeoutMs)
{
    return waitFor(
        [&](const Event& e) {
            return e.op == QLatin1String("login") && e.args[0].toInt() == state
                   && (!failure || e.args[1].toInt() == *failure);
        },
        timeoutMs);
}

std::vector<RecordingDelegate::Event> RecordingDelegate::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::pair<int, int>> RecordingDelegate::logins() const
{
    std::vector<std::pair<int, int>> out;
    for (const auto& e : events())
        if (e.op == QLatin1String("login"))
            out.emplace_back(e.args[0].toInt(), e.args[1].toInt());
    return out;
}

void RecordingDelegate::clear()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

#pragma once

#include "xmpp/XmppConfiguration.h"
#include "xmpp/XmppSignal.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class RTCZuvanirXmppDelegate;
class XmppSession;

// The connection thread: it owns every library object, runs the network loop
// and executes the commands that callers queue from any thread. Callers never
// wait for the network; the delegate is called on this thread only.
class XmppEngine : public std::enable_shared_from_this<XmppEngine> {
public:
    struct Login {
        QString host;
        std::int32_t port = 0;
        QString user;
        QString password;
        std::int32_t source = 0;
        QString version;
        XmppConfiguration config;
    };

    // Starts the thread; `isRunning()` tells whether that worked.
    static std::shared_ptr<XmppEngine> create(std::shared_ptr<RTCZuvanirXmppDelegate> delegate);
    ~XmppEngine();

    bool isRunning() const { return running_; }
    void setDelegate(std::shared_ptr<RTCZuvanirXmppDelegate> delegate);
    // Ends the thread and every session without reports. Idempotent; from the
    // thread itself (inside a delegate call) the thread ends after that call.
    void stop();

    // The results are the acceptance flags of the class operations.
    //
    // A login is checked before anything else happens: a refused one (no
    // account, no host, a port outside 1 to 65535) leaves the current session
    // as it is, reports nothing and returns false, with its failure code kept
    // for takeLoginRefusal(). An accepted login replaces the current session,
    // which ends without a report; so does a login or logout still queued
    // behind a newer login, and whatever an old session would still report.
    bool login(Login login);
    bool logout();
    bool setPresence(int value);
    // Checks the message first (action, characters, address, size); a refused
    // one is reported to the delegate and gives false.
    bool send(XmppSignal signal, const QString& to);
    // Runs `fn` on the connection thread, in turn with the deliveries; false
    // when the thread no longer takes work.
    bool post(std::function<void()> fn);

    struct Refusal {
        std::int32_t failure = 0;
        QString reason;
    };
    // The refusal of the latest login() this thread made, taken once; nothing
    // when it was accepted (or there was none).
    static std::optional<Refusal> takeLoginRefusal();

    std::int32_t loginState() const { return state_; }

private:
    explicit XmppEngine(std::shared_ptr<RTCZuvanirXmppDelegate> delegate);

    void run();
    // Sleeps until a session's socket is ready, a command is queued or the
    // next deadline; tells each session what its socket showed.
    void waitForWork();
    bool enqueue(std::function<void()> command);
    void wake();
    // Reports a refused send to the delegate.
    void refuse(const QString& message, const QString& error);
    bool canSend() const;
    bool stopRequested();
    void startSession(const Login& login, std::uint64_t seq);
    void sessionState(XmppSession* session, std::uint64_t seq, std::int32_t state, std::int32_t failure,
                      const QString& reason);
    void deliver(const XmppSignal& signal);
    void callDelegate(const std::function<void(RTCZuvanirXmppDelegate&)>& call);

    std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    bool stopping_ = false;
    std::shared_ptr<RTCZuvanirXmppDelegate> delegate_;
    std::thread thread_;
    std::thread::id threadId_;
    std::atomic<bool> running_{false};

    // Written by callers to end the thread's wait; -1 when it could not be
    // made (the thread then looks for work every few milliseconds).
    int wakeFd_ = -1;

    // Worker-only.
    std::vector<std::unique_ptr<XmppSession>> sessions_;
    // What the last wait saw on each session's socket, in sessions_ order.
    std::vector<short> ready_;
    XmppSession* current_ = nullptr;
    // The call peers this login's sessions told of their presence, kept
    // from session to session of one account.
    std::shared_ptr<std::deque<QString>> callPeers_;
    QString callPeersJid_;

    // Read by callers to compute their flags.
    std::atomic<std::int32_t> state_{0};
    std::atomic<int> pendingLogins_{0};
    // Counts accepted logins; a session or queued command of an older one is stale.
    std::atomic<std::uint64_t> loginSeq_{0};
    // The size limit of the latest login.
    std::atomic<int> maxMessageBytes_{XmppConfiguration{}.maxMessageBytes};
};

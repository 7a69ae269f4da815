#pragma once

#include "xmpp/XmppConfiguration.h"
#include "xmpp/XmppLiveness.h"
#include "xmpp/XmppSignal.h"

#include "runtime/Clock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>
#include <utility>
#include <functional>

typedef struct _xmpp_ctx_t xmpp_ctx_t;
typedef struct _xmpp_conn_t xmpp_conn_t;
typedef struct _xmpp_stanza_t xmpp_stanza_t;
typedef struct _xmpp_log_t xmpp_log_t;

// One login: its own library context and connection, its state from start to
// closed, liveness and the mapping of every way it can end onto a failure
// code. Lives on the connection thread only.
class XmppSession {
public:
    struct Params {
        QString host;
        int port = 0;
        QString jid; // full JID, node already escaped
        QString password;
        std::int32_t source = 0;
        QString appVersion;
        QString domain;
        QString serviceJid;
        XmppConfiguration config;
        // The call peers earlier sessions of this account told of their
        // presence: this one tells them again once open, so that a peer in
        // a call sees us back after a new login. Shared by the sessions.
        std::shared_ptr<std::deque<QString>> callPeers;
    };

    struct Callbacks {
        // Login states 1 to 4; failure and reason only with 4.
        std::function<void(std::int32_t state, std::int32_t failure, const QString& reason)> state;
        // A message that passed the sender check; also the end of a call
        // peer's session, as the call action "presence-unavailable" from it.
        std::function<void(const XmppSignal& signal)> received;
        std::function<void(const QString& action)> sent;
        std::function<void(const QString& message, const QString& error)> sendFailed;
    };

    XmppSession(Params params, Callbacks callbacks);
    ~XmppSession();
    XmppSession(const XmppSession&) = delete;
    XmppSession& operator=(const XmppSession&) = delete;

    // Reports 1 and starts connecting; a connection that cannot start ends
    // at once with 4.
    void start();
    // Deliberate close, reported as 4 with failure 0 unless `reported` is
    // false (a session replaced by a newer login ends without a report).
    void close(const QString& reason, bool reported = true);
    // What the connection thread waits for before the next pass.
    struct Wait {
        int fd = -1; // the socket to watch, -1 for none
        short events = 0; // poll events on it
        int timeoutMs = -1; // the longest wait, -1 for no limit
    };
    // Asked right before the thread waits; `now` from the injected clock.
    Wait nextWait(rt::SteadyTime now);
    // One pass without waiting: the library's network work, then the
    // deadlines. `ready`: the poll events the wait saw on the socket.
    void runOnce(short ready);

    // `to` empty: to the service.
    void send(const XmppSignal& signal, const QString& to);
    // Writes what is still queued for the socket, for at most `maxMs` of
    // real time (used before the session is destroyed).
    void flush(int maxMs);
    void setPresence(int value);

    std::int32_t state() const { return state_; }
    bool isOpen() const { return state_ == 3 && !finished_; }
    bool isFinished() const { return finished_; }
    // Finished and the socket closed: the session can be destroyed.
    bool canRelease() const { return finished_ && disconnected_; }

    // Failure codes.
    static constexpr std::int32_t failureNone = 0;
    static constexpr std::int32_t failureXml = 1;
    static constexpr std::int32_t failureStream = 2;
    static constexpr std::int32_t failureVersion = 3;
    static constexpr std::int32_t failureUnauthorized = 4;
    static constexpr std::int32_t failureTls = 5;
    static constexpr std::int32_t failureBind = 7;
    static constexpr std::int32_t failureConnectionClosed = 8;
    static constexpr std::int32_t failureDocumentClosed = 9;
    static constexpr std::int32_t failureSocket = 10;
    static constexpr std::int32_t failureNetworkTimeout = 11;
    static constexpr std::int32_t failurePingTimeout = 15;

private:
    // The library's callbacks, with its exact signatures.
    struct Hooks;
    friend struct Hooks;

    // The host's addresses as text, in the resolver's order; the name itself
    // when it resolves to none.
    static std::vector<QString> hostAddresses(const QString& host);
    // Connects to the next address; none left (or none starts): ends with 4.
    void connectNext();
    void libraryLine(int level, const QString& area, const QString& message);
    void opened();
    // `streamError`: the condition of a stream error (-1 for none) and its text.
    void disconnected(int error, int streamError, const QString& streamText);
    void received(xmpp_stanza_t* stanza);
    void presenceReceived(xmpp_stanza_t* stanza);
    // The peers whose session ended and who did not come back in time are
    // told as gone ("presence-unavailable").
    void tellPeersGone(rt::SteadyTime now);
    void answerPing(xmpp_stanza_t* stanza);
    void pingAnswered(const QString& id);
    void fail(std::int32_t failure, const QString& reason);
    void report(std::int32_t state, std::int32_t failure = failureNone, const QString& reason = QString());
    void checkDeadlines();
    // Follows our output from the library's queue to the socket, for the
    // liveness: progress, and when the outstanding ping has left.
    void trackSendQueue(rt::SteadyTime now);
    // Follows what the server's system acknowledged of our output: once the
    // ping is written, a server still taking what came before it is still
    // reading.
    void trackAcknowledged(rt::SteadyTime now);
    // What a socket carried in all, from the kernel's counts.
    struct Traffic {
        bool known = false;
        std::uint64_t received = 0;
        std::uint64_t written = 0;
        std::uint64_t acknowledged = 0; // by the server's system
    };
    static Traffic trafficOf(int fd);
    // What the next wait must include after a pass: writes the library may
    // still have, and input it may hold decrypted.
    void afterPass(short ready, bool wasConnecting);
    void sendRaw(const QByteArray& xml);
    // Directed presence to a call's peer, once per peer.
    void sendPresenceTo(const QString& peer);
    bool fromService(const QString& from) const;
    // A service message the server kept while we were offline, too old to act on.
    bool isStale(const XmppSignal& signal) const;
    QString nextId(const char* prefix);

    Params params_;
    Callbacks callbacks_;
    xmpp_log_t* log_ = nullptr;
    xmpp_ctx_t* ctx_ = nullptr;
    xmpp_conn_t* conn_ = nullptr;

    std::int32_t state_ = 0;
    bool finished_ = false;
    bool disconnected_ = true;
    bool releasing_ = false;

    // What the library's log told about the connection.
    bool tcpUp_ = false;
    bool tlsFailed_ = false;
    bool authFailed_ = false;
    bool bindFailed_ = false;
    bool clientClosed_ = false;
    bool serverClosed_ = false;
    int connectErrno_ = 0;
    QString libraryError_;

    // The addresses of the host, and the next to try when one refuses.
    std::vector<QString> addresses_;
    std::size_t nextAddress_ = 0;
    bool tryNextAddress_ = false;

    // The socket the library opened last (from its socket hook), -1 before.
    int socket_ = -1;
    Traffic beforeWait_; // when the thread last began to wait
    // The library may have output to write: the next wait includes the
    // socket taking writes.
    bool mayWrite_ = false;
    // Passes still due at once for input TLS may hold decrypted.
    int tlsPasses_ = 0;

    rt::SteadyTime connectDeadline_{};
    XmppLiveness liveness_;
    QString pingId_;
    // Elements in the library's send queue at the last look, counting our
    // own sends since; and how many we queued after the outstanding ping.
    int queued_ = 0;
    int queuedAfterPing_ = 0;
    // Our output the server's system acknowledged, at the last look, and
    // what we had written when the outstanding ping reached the socket.
    std::uint64_t acknowledged_ = 0;
    std::uint64_t pingEnd_ = 0;
    // Bytes queued since the last ping went into the queue.
    qsizetype queuedSincePing_ = 0;

    int presence_ = 0;
    std::uint64_t idCounter_ = 0;
    // Ids and actions of the latest messages, to name the action of a
    // bounce (which need not carry our element).
    std::deque<std::pair<QString, QString>> recentSends_;
    // The call peers this session sent its presence to (the newest few).
    std::deque<QString> presenceSentTo_;
    // Peers whose session ended, told once they stay away for a moment: a
    // peer that logs in again (its old session replaced) is not gone.
    std::vector<std::pair<QString, rt::SteadyTime>> peersLeaving_;
};

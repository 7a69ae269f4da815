#pragma once

#include "xmpp/XmppConfiguration.h"
#include "xmpp/XmppLog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class RTCZuvanirXmppDelegate;

// The signalling connection, used through class operations only. One thread
// owns the connection; every operation may be called from any thread, returns
// at once and reports later through the delegate. The boolean results tell
// whether the call was accepted.
class RTCZuvanirXmpp {
public:
    RTCZuvanirXmpp() = delete;

    // Starts the connection thread with the delegate; a second call only
    // replaces the delegate.
    static void xmppInitSDK(std::shared_ptr<RTCZuvanirXmppDelegate> delegate);
    // Closes any session without a report and ends the thread. Harmless when
    // repeated; afterwards every operation returns false until the next init.
    static void xmppUninitSDK();

    // Logs `user` in; states 1, 2 and 3 follow, or 4 with a failure code. A
    // session still open or connecting is replaced without a report, so
    // every report after the call is this login's. No automatic reconnect:
    // after a 4 the caller logs in again.
    static bool Login(const QString& server, std::int32_t port, const QString& user, const QString& pwd,
                      std::int32_t source, const QString& version);
    // Closes the session (4 with failure 0); false when there is none.
    static bool Logout();
    static bool SetPresence(std::int32_t presence);

    static bool SendUserInfo(const QString& action, const QString& content);
    static bool SendServerInfo(const QString& action, const QString& content);
    static bool SendConfInfo(const QString& action, const QString& room, const QString& number,
                             const QString& content);
    static bool SendCallInfo(const QString& action, const QString& to, const QString& sid, const QString& version,
                             const QString& content);

    // Compares the major numbers of a peer's signalling version and ours:
    // -1 when the peer's is higher, 1 when it is lower, 0 when they agree or
    // the peer's cannot be read.
    static std::int32_t IsSupportCall(const QString& version);

    // Takes effect with the next login (the version check at once).
    static void setConfiguration(const XmppConfiguration& configuration);
    static XmppConfiguration configuration();
    // Where the connection's log lines go; empty restores the default.
    static void setLogHandler(XmppLogHandler handler);

    // Runs `fn` on the thread that calls the delegate, in turn with its
    // reports; false when no connection thread takes it.
    static bool runOnConnectionThread(std::function<void()> fn);

    // Why the latest Login() of this thread returned false (no account 12,
    // bad address 10, no connection thread 14), taken once. A refused login
    // changes nothing and is not reported to the delegate.
    struct LoginRefusal {
        std::int32_t failure = 0;
        QString reason;
    };
    static std::optional<LoginRefusal> takeLoginRefusal();
};

#pragma once

#include <QString>

#include <cstdint>

// Receiver of everything the signalling connection reports. Every operation is
// called on the connection's own thread, one at a time.
class RTCZuvanirXmppDelegate {
public:
    virtual ~RTCZuvanirXmppDelegate() = default;

    // `state`: 1 start, 2 opening, 3 open, 4 closed. `loginError`: why a
    // session closed (0 for a deliberate logout). `loginReason`: a short text,
    // or a null string.
    virtual void didXmppLogin(std::int32_t state, std::int32_t loginError, const QString& loginReason) = 0;
    virtual void didXmppRecvUserInfo(const QString& recvAction, const QString& recvContent) = 0;
    virtual void didXmppRecvServerInfo(const QString& recvAction, const QString& recvContent) = 0;
    virtual void didXmppRecvConfInfo(const QString& recvAction, const QString& recvRoom,
                                     const QString& recvContent) = 0;
    virtual void didXmppRecvCallInfo(const QString& recvAction, const QString& recvFrom, const QString& recvSid,
                                     const QString& recvVersion, const QString& recvContent) = 0;
    // A message was written to the connection.
    virtual void didXmppOperatorSuccess(const QString& message) = 0;
    // A message could not be sent or came back as an error.
    virtual void didXmppOperatorError(const QString& message, const QString& sendError) = 0;
};

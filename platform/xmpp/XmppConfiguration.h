#pragma once

#include <QString>

// What the signalling connection needs besides the login arguments. The
// application fills it from its settings before a login; a login uses the
// values current when it is called.
struct XmppConfiguration {
    // Domain of the account JIDs; empty: the login host.
    QString domain;
    // The service account. Only it may send user, server and conference
    // messages and the call actions that do not come from a peer. Empty:
    // "signal.<domain>". A bare JID matches every resource of the account.
    QString serviceJid;
    // Own signalling version, sent with call messages and the presence.
    QString signallingVersion = QStringLiteral("1.0");

    // Liveness: a ping every interval (none when 0 or less), failing the
    // session when no answer comes within the time-out.
    int pingIntervalMs = 30000;
    int pingTimeoutMs = 10000;
    // A login that is not open by then fails as a network time-out.
    int connectTimeoutMs = 15000;

    // A message whose stanza would be larger is refused before it is sent:
    // the server closes the stream of a client that exceeds its own limit
    // (256 KiB by default).
    int maxMessageBytes = 240 * 1024;
    // Service messages the server stored while the client was offline carry
    // a delay stamp; older ones than this are dropped, not acted on.
    int maxServiceMessageAgeMs = 60000;

    // TLS with certificate verification is required, unless this is set and
    // the login host is a loopback address (tests, the local demo): then TLS
    // is still used whenever the server offers it, plain text only when it
    // offers none.
    bool allowPlainOnLoopback = false;
    // Extra trusted CA certificate (PEM file) for a private deployment; empty:
    // the system store only.
    QString caFile;
    // Forwards the stanza trace of the XMPP library at debug level, with SASL
    // payloads and message secrets redacted (see XmppLog). Off by default.
    bool traceStanzas = false;
};

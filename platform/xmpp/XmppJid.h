#pragma once

#include <QString>

#include <cstdint>

// JID text helpers of the signalling connection.
class XmppJid {
public:
    // The account text as a JID node: the nine characters a node may not
    // hold are written as "\xx" escapes (space " & ' / : < > @). A backslash
    // is kept: an account may already carry an escape (an e-mail account's
    // "@" is "\40"), which is escaped once only.
    static QString escapeNode(const QString& node);

    // "node@domain/resource" -> "node@domain".
    static QString bare(const QString& jid);

    // A JID an outgoing message may be addressed to: a domain, an optional
    // non-empty node and an optional non-empty resource, nothing XML forbids.
    static bool isValid(const QString& jid);

    // True when `from` is `expected`, or any resource of a bare `expected`.
    // Node and domain compare without case, the resource exactly.
    static bool matches(const QString& from, const QString& expected);

    // The resource of a client kind: a fixed text per kind, so that a second
    // login of the same account and kind replaces the first.
    static QString resourceForSource(std::int32_t source);

    // "localhost", 127.0.0.0/8 or ::1.
    static bool isLoopbackHost(const QString& host);

    // A server address as a connection takes it: a DNS name (labels of
    // letters, digits and inner hyphens; IPv4 addresses among them) or an
    // IPv6 address without zone, in brackets or not. No scheme, port, path
    // or user-info.
    static bool isHost(const QString& host);
};

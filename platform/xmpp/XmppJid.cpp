/*
 * Takes addresses apart, escapes them, checks them and compares them as plain text, without
 * normalising them. The validity check and the comparison share one splitter, so both agree on
 * where node, domain and resource begin. The host checks look at text only: IP addresses go
 * through inet_pton and no name is resolved.
 */
#include "xmpp/XmppJid.h"

#include <QRegularExpression>

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>

#include <cstring>

namespace {

struct Escape {
    QChar ch;
    const char* code;
};

constexpr int kEscapeCount = 9;
// Each code is the character's ASCII value in lower-case hex. The count must equal the number of
// rows: a larger one would leave entries with a null code.
const Escape kEscapes[kEscapeCount] = {
    {QChar(' '), "20"}, {QChar('"'), "22"}, {QChar('&'), "26"}, {QChar('\''), "27"}, {QChar('/'), "2f"},
    {QChar(':'), "3a"}, {QChar('<'), "3c"}, {QChar('>'), "3e"}, {QChar('@'), "40"},
};

// The flags tell an absent part from an empty one: "@host" has an empty node, "host" has none.
struct Parts {
    QString node;
    QString domain;
    QString resource;
    bool hasNode = false;
    bool hasResource = false;
};

Parts split(const QString& jid)
{
    Parts p;
    // The slash is sought first because a resource may itself hold "@" or "/": "a@b/c@d/e" gives
    // node "a", domain "b" and resource "c@d/e".
    const qsizetype slash = jid.indexOf(QChar('/'));
    const QString head = slash < 0 ? jid : jid.left(slash);
    if (slash >= 0) {
        p.hasResource = true;
        p.resource = jid.mid(slash + 1);
    }
    const qsizetype at = head.indexOf(QChar('@'));
    if (at >= 0) {
        p.hasNode = true;
        p.node = head.left(at);
        p.domain = head.mid(at + 1);
    } else {
        p.domain = head;
    }
    return p;
}

bool plainText(const QString& s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // Refusing surrogates refuses every character above U+FFFF, emoji among them, even in
        // well-formed pairs.
        if (u < 0x20 || u == '<' || u == '>' || u == '&' || u == '"' || u == '\'' || c.isSurrogate()
            || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace

QString XmppJid::escapeNode(const QString& node)
{
    // A backslash is kept as it is: an escape the account already carries
    // (the "\\40" of an e-mail account) is not escaped a second time.
    QString out;
    out.reserve(node.size());
    for (const QChar c : node) {
        const auto* e = std::find_if(std::begin(kEscapes), std::end(kEscapes), [c](const Escape& x) { return x.ch == c; });
        if (e == std::end(kEscapes)) {
            out += c;
            continue;
        }
        out += QChar('\\');
        out += QLatin1String(e->code);
    }
    return out;
}

QString XmppJid::bare(const QString& jid)
{
    const qsizetype slash = jid.indexOf(QChar('/'));
    return slash < 0 ? jid : jid.left(slash);
}

bool XmppJid::isValid(const QString& jid)
{
    // The limit counts UTF-8 bytes of the whole text, not characters.
    if (jid.isEmpty() || jid.toUtf8().size() > 3071)
        return false;
    const Parts p = split(jid);
    if (p.domain.isEmpty() || (p.hasNode && p.node.isEmpty()) || (p.hasResource && p.resource.isEmpty()))
        return false;
    // A resource may hold spaces, so it is left out here.
    if (p.domain.contains(QChar(' ')) || p.node.contains(QChar(' ')))
        return false;
    return plainText(p.node) && plainText(p.domain) && plainText(p.resource);
}

bool XmppJid::matches(const QString& from, const QString& expected)
{
    if (from.isEmpty() || expected.isEmpty())
        return false;
    const Parts f = split(from);
    const Parts e = split(expected);
    if (f.hasNode != e.hasNode || f.node.compare(e.node, Qt::CaseInsensitive) != 0
        || f.domain.compare(e.domain, Qt::CaseInsensitive) != 0)
        return false;
    // The rule works one way: expected "a@b" accepts "a@b/x", but expected "a@b/x" refuses "a@b".
    if (!e.hasResource)
        return true;
    return f.hasResource && f.resource == e.resource;
}

QString XmppJid::resourceForSource(std::int32_t source)
{
    switch (source) {
    case 0: return QStringLiteral("MAC");
    case 4: return QStringLiteral("iOS");
    default: return QStringLiteral("c%1").arg(source);
    }
}

bool XmppJid::isLoopbackHost(const QString& host)
{
    QString h = host.trimmed().toLower();
    if (h.endsWith(QChar('.')))
        h.chop(1);
    if (h == QLatin1String("localhost"))
        return true;
    if (h.startsWith(QChar('[')) && h.endsWith(QChar(']')))
        h = h.mid(1, h.size() - 2);
    const QByteArray bytes = h.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, bytes.constData(), &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

bool XmppJid::isHost(const QString& host)
{
    QString h = host;
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    // A DNS name holds no colon, so "host:5222" also comes here and fails as IPv6.
    if (h.contains(u':')) {
        in6_addr address;
        return !h.contains(u'%') && ::inet_pton(AF_INET6, h.toUtf8().constData(), &address) == 1;
    }
    // A label has at most 1 + 61 + 1 = 63 characters, and the first is required, so empty text
    // fails.
    static const QRegularExpression name(QStringLiteral(
        "^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return h.size() <= 254 && name.match(h).hasMatch();
}

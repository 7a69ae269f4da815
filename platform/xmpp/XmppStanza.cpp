/*
 * Writes outgoing XMPP stanzas as XML text and reads incoming ones from libstrophe's parsed tree.
 * The writers keep no state: each returns one complete stanza as UTF-8 bytes, with its variable
 * attribute values passed through one escaping helper. Escaping can't carry characters that XML
 * forbids outright, and the writers don't test for them; the two text checks are separate and
 * answer that for a caller. The message writer and the reader are counterparts, so attribute names
 * and the base64 form must change in both together.
 */
#include "xmpp/XmppStanza.h"

#include <strophe.h>

namespace {

// Characters that XML parsers would change (line-end and attribute
// normalisation) are written as character references.
void appendEscaped(QByteArray& out, const QString& value, bool attribute)
{
    const QByteArray utf8 = value.toUtf8();
    // Working byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or
    // above, so none can match a case below.
    for (const char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default: out += c;
        }
    }
}

// Begins with a space, so calls can follow the element name or each other directly. The name is
// written unescaped and must already be a valid XML name.
void attr(QByteArray& out, const char* name, const QString& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
}

// A missing attribute reads as an empty text.
QString attribute(xmpp_stanza_t* stanza, const char* name)
{
    const char* v = xmpp_stanza_get_attribute(stanza, name);
    return QString::fromUtf8(v ? v : "");
}

QString textOf(xmpp_stanza_t* stanza)
{
    char* text = xmpp_stanza_get_text(stanza);
    if (!text)
        return QStringLiteral("");
    QString out = QString::fromUtf8(text);
    // The library allocated this text from the stanza's context, so it goes back through the same
    // context, after the copy is made.
    xmpp_free(xmpp_stanza_get_context(stanza), text);
    return out;
}

} // namespace

// Walks UTF-16 units and accepts a surrogate only as a high one followed by a low one. U+1F600 is
// D83D DE00 and passes; D83D alone or at the end fails. Empty text passes.
bool XmppStanza::isXmlText(const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x20) {
            if (u != 0x09 && u != 0x0A && u != 0x0D)
                return false;
        } else if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            // Steps over the low half, which would otherwise be refused as a lone surrogate in the
            // next round.
            ++i;
        } else if (QChar::isLowSurrogate(u) || u == 0xFFFE || u == 0xFFFF) {
            return false;
        }
    }
    return true;
}

// Stricter than isXmlText: "a\tb" passes there but fails here.
bool XmppStanza::isAttributeText(const QString& text)
{
    for (const QChar c : text)
        if (c == QChar('\t') || c == QChar('\n') || c == QChar('\r'))
            return false;
    return isXmlText(text);
}

QByteArray XmppStanza::message(const XmppSignal& signal, const QString& to, const QString& id)
{
    QByteArray out = "<message type=\"normal\"";
    attr(out, "to", to);
    attr(out, "id", id);
    out += "><";
    out += signalElement;
    out += " xmlns=\"";
    out += signalNamespace;
    out += '"';
    attr(out, "kind", signal.kind);
    attr(out, "action", signal.action);
    // Other kinds travel without these fields, even when the signal has them filled in.
    if (signal.kind == QLatin1String(kindConf)) {
        attr(out, "room", signal.room);
        attr(out, "number", signal.number);
    } else if (signal.kind == QLatin1String(kindCall)) {
        attr(out, "sid", signal.sid);
        attr(out, "ver", signal.ver);
        attr(out, "peer-ver", signal.peerVer);
    }
    // One carriage return anywhere switches the whole content to base64, marked by enc so that
    // read can undo it: "a\rb" travels as "YQ1i". Other content is sent as escaped text.
    if (signal.content.isEmpty()) {
        out += "/>";
    } else if (signal.content.contains(QChar('\r'))) {
        out += " enc=\"base64\">";
        out += signal.content.toUtf8().toBase64();
        out += "</";
        out += signalElement;
        out += '>';
    } else {
        out += '>';
        appendEscaped(out, signal.content, false);
        out += "</";
        out += signalElement;
        out += '>';
    }
    // Hints asking servers not to store the message and not to copy it to the account's other
    // clients.
    out += "<no-store xmlns=\"urn:xmpp:hints\"/><no-copy xmlns=\"urn:xmpp:hints\"/></message>";
    return out;
}

QByteArray XmppStanza::servicePresence(const QString& to, int value, int source, const QString& appVersion,
                                       const QString& signallingVersion)
{
    QByteArray out = "<presence";
    attr(out, "to", to);
    out += "><";
    out += signalElement;
    out += " xmlns=\"";
    out += signalNamespace;
    out += '"';
    attr(out, "kind", QString::fromLatin1(kindPresence));
    attr(out, "value", QString::number(value));
    attr(out, "source", QString::number(source));
    attr(out, "appver", appVersion);
    attr(out, "sigver", signallingVersion);
    out += "/></presence>";
    return out;
}

QByteArray XmppStanza::availability(int show)
{
    switch (show) {
    case 1: return "<presence><show>dnd</show></presence>";
    case 2: return "<presence><show>away</show></presence>";
    // Any other value, 0 and negatives included, is plain availability.
    default: return "<presence/>";
    }
}

QByteArray XmppStanza::unavailable() { return "<presence type=\"unavailable\"/>"; }

QByteArray XmppStanza::directedPresence(const QString& to)
{
    QByteArray out = "<presence";
    attr(out, "to", to);
    return out + "/>";
}

QByteArray XmppStanza::ping(const QString& to, const QString& id)
{
    QByteArray out = "<iq type=\"get\"";
    attr(out, "to", to);
    attr(out, "id", id);
    out += "><ping xmlns=\"";
    out += pingNamespace;
    out += "\"/></iq>";
    return out;
}

QByteArray XmppStanza::pingResult(const QString& to, const QString& id)
{
    QByteArray out = "<iq type=\"result\"";
    // Without a "to", the reply is addressed to the sender's own account, which its server
    // handles.
    if (!to.isEmpty())
        attr(out, "to", to);
    attr(out, "id", id);
    out += "/>";
    return out;
}

// Gives nothing when the signal element is absent or its base64 is invalid. Missing attributes
// become empty fields, and neither kind nor sender is checked here.
std::optional<XmppSignal> XmppStanza::read(xmpp_stanza_t* message)
{
    xmpp_stanza_t* sig = xmpp_stanza_get_child_by_name_and_ns(message, signalElement, signalNamespace);
    if (!sig)
        return std::nullopt;
    XmppSignal s;
    s.kind = attribute(sig, "kind");
    s.action = attribute(sig, "action");
    s.room = attribute(sig, "room");
    s.number = attribute(sig, "number");
    s.sid = attribute(sig, "sid");
    s.ver = attribute(sig, "ver");
    s.peerVer = attribute(sig, "peer-ver");
    s.content = textOf(sig);
    if (attribute(sig, "enc") == QLatin1String("base64")) {
        // Decoding stops at the first invalid character, so damaged content rejects the message
        // instead of yielding part of it.
        const auto decoded = QByteArray::fromBase64Encoding(s.content.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        s.content = QString::fromUtf8(*decoded);
    }
    s.from = attribute(message, "from");
    s.id = attribute(message, "id");
    if (xmpp_stanza_t* delay = xmpp_stanza_get_child_by_name_and_ns(message, "delay", delayNamespace)) {
        // The delay element alone marks the message as delayed; its stamp may still be empty.
        s.delayed = true;
        s.delayStamp = attribute(delay, "stamp");
    }
    return s;
}

// Condition and text may come in either order: an error holding service-unavailable and the text
// "off" gives "service-unavailable: off". Without an error element or a condition, the word
// "error" stands in.
QString XmppStanza::errorCondition(xmpp_stanza_t* stanza)
{
    xmpp_stanza_t* error = xmpp_stanza_get_child_by_name(stanza, "error");
    if (!error)
        return QStringLiteral("error");
    QString condition;
    QString text;
    for (xmpp_stanza_t* c = xmpp_stanza_get_children(error); c; c = xmpp_stanza_get_next(c)) {
        if (!xmpp_stanza_is_tag(c))
            continue;
        const char* name = xmpp_stanza_get_name(c);
        if (!name)
            continue;
        // The first element not named "text" is the condition; later ones, such as
        // application-specific details, are ignored.
        if (qstrcmp(name, "text") == 0)
            text = textOf(c);
        else if (condition.isEmpty())
            condition = QString::fromUtf8(name);
    }
    if (condition.isEmpty())
        condition = QStringLiteral("error");
    return text.isEmpty() ? condition : condition + QStringLiteral(": ") + text;
}

#pragma once

#include "xmpp/XmppSignal.h"

#include <QByteArray>
#include <QString>

#include <optional>

typedef struct _xmpp_stanza_t xmpp_stanza_t;

// Our stanza format, shared by the client and the test service: a message with
// one <sig/> element in our namespace, whose attributes carry kind, action and
// the routing fields and whose text is the content. XML parsers turn a carriage
// return in text into a line feed, and the server parses and writes every
// stanza again, so a content holding one travels base64-encoded (enc="base64").
class XmppStanza {
public:
    static constexpr const char* signalNamespace = "urn:x-rtcsig:1";
    static constexpr const char* signalElement = "sig";
    static constexpr const char* kindUser = "user";
    static constexpr const char* kindServer = "server";
    static constexpr const char* kindConf = "conf";
    static constexpr const char* kindCall = "call";
    static constexpr const char* kindPresence = "presence";
    static constexpr const char* pingNamespace = "urn:xmpp:ping";
    static constexpr const char* delayNamespace = "urn:xmpp:delay";

    // True when every character may appear in an XML document.
    static bool isXmlText(const QString& text);
    // True for XML text without tab, line feed or carriage return, which
    // parsers turn into blanks inside attributes.
    static bool isAttributeText(const QString& text);

    static QByteArray message(const XmppSignal& signal, const QString& to, const QString& id);
    // Directed presence to the service with our presence element.
    static QByteArray servicePresence(const QString& to, int value, int source, const QString& appVersion,
                                      const QString& signallingVersion);
    // Broadcast presence: show 1 "dnd", 2 "away", otherwise none.
    static QByteArray availability(int show);
    static QByteArray unavailable();
    // Available presence to one entity only: its server tells it when this
    // session ends (an unavailable presence), as it would a subscriber.
    static QByteArray directedPresence(const QString& to);
    static QByteArray ping(const QString& to, const QString& id);
    static QByteArray pingResult(const QString& to, const QString& id);

    // The signal of a received message, with its sender and id; nothing when
    // the message carries no <sig/> element in our namespace.
    static std::optional<XmppSignal> read(xmpp_stanza_t* message);
    // The condition of an error stanza (e.g. "service-unavailable"), with its
    // text when the server gave one.
    static QString errorCondition(xmpp_stanza_t* stanza);
};

#pragma once

#include <QString>

#include <functional>

enum class XmppLogLevel { debug, info, warning, error };

using XmppLogHandler = std::function<void(XmppLogLevel level, const QString& message)>;
// Turns a message content into its log form, secrets replaced.
using XmppContentRedactor = std::function<QString(const QString& content)>;

// The one way the signalling connection writes log lines. The application
// installs its handler; without one the lines go to qDebug. Passwords and SASL
// payloads never reach it.
class XmppLog {
public:
    // An empty handler restores the default.
    static void setHandler(XmppLogHandler handler);
    static void write(XmppLogLevel level, const QString& message);

    // The application's redaction of message contents, the one its own log
    // lines use; empty restores the default, which hides every content.
    static void setContentRedactor(XmppContentRedactor redactor);

    // A stanza trace with the payloads of SASL elements replaced by
    // "[redacted]" and every signalling content in its redacted form.
    static QString redactTrace(const QString& trace);
};

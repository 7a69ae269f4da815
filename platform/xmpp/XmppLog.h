#pragma once

#include <QString>

#include <functional>

enum class XmppLogLevel { debug, info, warning, error };

using XmppLogHandler = std::function<void(XmppLogLevel level, const QString& message)>;

// The one way the signalling connection writes log lines. The application
// installs its handler; without one the lines go to qDebug. Passwords and SASL
// payloads never reach it.
class XmppLog {
public:
    // An empty handler restores the default.
    static void setHandler(XmppLogHandler handler);
    static void write(XmppLogLevel level, const QString& message);

    // A stanza trace with the payloads of SASL elements replaced by "[redacted]".
    static QString redactTrace(const QString& trace);
};

#include "xmpp/XmppLog.h"

#include <QDebug>
#include <QRegularExpression>

#include <mutex>

namespace {

std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}

XmppLogHandler& handler()
{
    static XmppLogHandler h;
    return h;
}

const char* levelName(XmppLogLevel level)
{
    switch (level) {
    case XmppLogLevel::debug: return "debug";
    case XmppLogLevel::info: return "info";
    case XmppLogLevel::warning: return "warning";
    case XmppLogLevel::error: return "error";
    }
    return "";
}

} // namespace

void XmppLog::setHandler(XmppLogHandler h)
{
    std::lock_guard lock(handlerMutex());
    handler() = std::move(h);
}

void XmppLog::write(XmppLogLevel level, const QString& message)
{
    XmppLogHandler h;
    {
        std::lock_guard lock(handlerMutex());
        h = handler();
    }
    if (h) {
        h(level, message);
        return;
    }
    qDebug().noquote() << "[xmpp]" << levelName(level) << message;
}

QString XmppLog::redactTrace(const QString& trace)
{
    // SASL exchanges carry the credentials (PLAIN is base64 of user and
    // password; SCRAM proofs allow offline guessing).
    static const QRegularExpression sasl(
        QStringLiteral("<((?:[A-Za-z0-9_.-]+:)?(?:auth|response|challenge|success))(\\s[^>]*)?>[^<]+"));
    QString out = trace;
    out.replace(sasl, QStringLiteral("<\\1\\2>[redacted]"));
    return out;
}

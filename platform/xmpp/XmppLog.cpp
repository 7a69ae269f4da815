/*
 * Passes log lines to a replaceable handler and hides secrets in stanza traces. Handler and
 * redactor sit behind one mutex; each is copied under the lock and called after its release, so it
 * may itself log or install another. Redaction is a separate step: write forwards its text
 * unchanged, so a caller holding a trace must pass it through redactTrace first.
 */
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

XmppContentRedactor& contentRedactor()
{
    static XmppContentRedactor r;
    return r;
}

// Text of an XML element as the trace shows it, references resolved.
QString xmlUnescaped(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&#13;"), QLatin1String("\r"));
    text.replace(QLatin1String("&#10;"), QLatin1String("\n"));
    text.replace(QLatin1String("&#9;"), QLatin1String("\t"));
    // The ampersand goes last: "&amp;lt;" stands for the text "&lt;", and resolving it earlier
    // would turn that into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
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

void XmppLog::setContentRedactor(XmppContentRedactor redactor)
{
    std::lock_guard lock(handlerMutex());
    contentRedactor() = std::move(redactor);
}

QString XmppLog::redactTrace(const QString& trace)
{
    // SASL exchanges carry the credentials (PLAIN is base64 of user and
    // password; SCRAM proofs allow offline guessing).
    static const QRegularExpression sasl(
        QStringLiteral("<((?:[A-Za-z0-9_.-]+:)?(?:auth|response|challenge|success))(\\s[^>]*)?>[^<]+"));
    QString out = trace;
    // The match stops before the next "<" and needs no closing tag, so a payload cut off by the
    // end of the trace is replaced too.
    out.replace(sasl, QStringLiteral("<\\1\\2>[redacted]"));

    // Signalling contents: join passwords, account records, TURN credentials
    // and tokens travel there. A base64 content is not shown at all.
    static const QRegularExpression content(QStringLiteral("(<sig(?:\\s[^>]*)?)(?<!/)>([^<]+)(</sig>)"));
    // Traces without such an element skip the lock and the copy of the redactor.
    if (!out.contains(QLatin1String("<sig")))
        return out;
    XmppContentRedactor redactor;
    {
        std::lock_guard lock(handlerMutex());
        redactor = contentRedactor();
    }
    QString result;
    qsizetype last = 0;
    auto it = content.globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(out).mid(last, m.capturedStart(0) - last);
        const bool encoded = m.captured(1).contains(QLatin1String("enc="));
        // The redactor sees the resolved text, and its result goes in without being escaped again,
        // so the output is for reading and may not parse as XML.
        const QString shown = redactor && !encoded ? redactor(xmlUnescaped(m.captured(2))) : QStringLiteral("[redacted]");
        result += m.captured(1) + QChar('>') + shown + m.captured(3);
        last = m.capturedEnd(0);
    }
    result += QStringView(out).mid(last);
    // A trace cut inside a content shows none of it.
    static const QRegularExpression open(QStringLiteral("(<sig(?:\\s[^>]*)?)(?<!/)>[^<]+$"));
    // Contents closed above are left alone, since their end tag stops the pattern from reaching
    // the end of the text.
    result.replace(open, QStringLiteral("\\1>[redacted]"));
    return result;
}

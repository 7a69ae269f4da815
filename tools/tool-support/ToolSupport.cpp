/*
 * Gives command-line programs their start-up helpers: blocking the stop signals, reading a secret,
 * printing a log line and declaring the server options. The helpers share no state.
 */
#include "tool-support/ToolSupport.h"

#include <QFile>

#include <cstdio>
#include <pthread.h>

sigset_t blockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

QString toolSecret(const QString& file, const char* variable)
{
    if (!file.isEmpty()) {
        QFile f(file);
        // A named file that cannot be opened does not fall back to the variable, so a wrong path
        // shows up as an empty secret.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readLine()).trimmed();
    }
    return qEnvironmentVariable(variable);
}

void toolPrint(const char* name, const QString& line)
{
    std::fprintf(stderr, "[%s] %s\n", name, line.toLocal8Bit().constData());
    std::fflush(stderr);
}

XmppServerOptions::XmppServerOptions()
    : host(QStringLiteral("host"), QStringLiteral("XMPP server host."), QStringLiteral("host"),
           QStringLiteral("127.0.0.1")),
      port(QStringLiteral("port"), QStringLiteral("XMPP client port."), QStringLiteral("port"), QStringLiteral("5222")),
      domain(QStringLiteral("domain"), QStringLiteral("XMPP domain."), QStringLiteral("domain"),
             QStringLiteral("localhost"))
{
}

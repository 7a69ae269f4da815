/*
 * Runs command-line tools to their end for tests and words what went wrong when a tool or a server
 * fails. runTool() does the work with a child process whose output goes to a temporary file, and
 * makeLocalhostCertificate() is a single call of it with openssl. The text helpers keep no state
 * between calls; startFailure() gets its load figures through readTextFile().
 */
#include "support/LocalServerTools.h"

#include "support/ChildProcess.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <sys/wait.h>

namespace testsupport {

bool runTool(const QString& program, const QStringList& args, QString* output, QString* error, int timeoutMs)
{
    // A plain fork: QProcess starts children in this process's memory, which
    // a thread-sanitized process cannot follow.
    QTemporaryFile log;
    if (!log.open()) {
        *error = QStringLiteral("no file for the output of %1").arg(program);
        return false;
    }
    ChildProcess p;
    if (!p.start(program, args, log.fileName())) {
        *error = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    int status = 0;
    if (!p.waitForExit(timeoutMs, &status)) {
        // A tool past its time is stopped before the return, which also deletes its log file.
        p.stop(1000);
        *error = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    const QString out = QString::fromLocal8Bit(log.readAll());
    if (output)
        *output = out;
    // The status is in the form waitpid() gives: the exit code only has meaning after WIFEXITED,
    // so a tool ended by a signal is reported as -1. `output` is already filled here, so callers
    // have it on failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        *error = QStringLiteral("%1 failed (%2): %3").arg(program).arg(code).arg(out.trimmed());
        return false;
    }
    return true;
}

bool makeLocalhostCertificate(const QString& dir, QString* error)
{
    return runTool(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), dir + QStringLiteral("/localhost.key"), QStringLiteral("-out"),
                    dir + QStringLiteral("/localhost.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=DNS:localhost")},
                   nullptr, error);
}

QString readTextFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString lastLines(const QString& text, int lines)
{
    const QStringList all = text.split(QChar('\n'));
    // Ten lines with `lines` 3 start at index 7; a shorter text is kept whole. A final newline
    // counts as an empty last line, so "a\nb\n" with 1 gives an empty text.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(QChar('\n'));
}

QString startFailure(const QString& server, const QString& waitedFor, qint64 waitedMs, bool ended)
{
    // Keeps the first three space-separated fields, the load averages over 1, 5 and 15 minutes.
    const QString load = readTextFile(QStringLiteral("/proc/loadavg")).section(QLatin1Char(' '), 0, 2);
    return QStringLiteral("%1 did not come up: %2 after %3 s waiting for %4 (load %5)")
        .arg(server, ended ? QStringLiteral("it ended") : QStringLiteral("still starting"))
        .arg(waitedMs / 1000)
        .arg(waitedFor, load);
}

} // namespace testsupport

#include "support/LocalServerTools.h"

#include <QFile>
#include <QProcess>

#include <algorithm>

namespace testsupport {

bool runTool(const QString& program, const QStringList& args, QString* output, QString* error, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("%1 did not start: %2").arg(program, p.errorString());
        return false;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        *error = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 failed (%2): %3").arg(program).arg(p.exitCode()).arg(out.trimmed());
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
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(QChar('\n'));
}

} // namespace testsupport

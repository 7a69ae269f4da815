/*
 * Changes accounts on a running Prosody server and reports the outcome as text, empty on success.
 * Creating, changing and removing an account differ in the subcommand and in whether a password
 * goes along; they share one path that runs prosodyctl and blocks until it ends or a timeout
 * passes. Sign-in names take a second path: the whole list is written to a file beside the
 * configuration. Both paths refuse at once while no configuration is named.
 */
#include "rest-standin/ProsodyAccounts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

ProsodyAccounts::ProsodyAccounts(QString configFile, QString domain)
    : configFile_(std::move(configFile)), domain_(std::move(domain))
{
}

QString ProsodyAccounts::create(const QString& node, const QString& password) const
{
    return run("adduser", node, password);
}

QString ProsodyAccounts::setPassword(const QString& node, const QString& password) const
{
    return run("passwd", node, password);
}

QString ProsodyAccounts::remove(const QString& node) const
{
    return run("deluser", node, std::nullopt);
}

QString ProsodyAccounts::setSignInNames(const QMap<QString, SignInName>& names) const
{
    if (!isConfigured())
        return QStringLiteral("no XMPP server is configured");
    // QSaveFile writes to a temporary file and renames it on commit, so a reader finds the old
    // list or the new one, not half of one.
    QSaveFile file(QFileInfo(configFile_).dir().filePath(QStringLiteral("sign-in-names")));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // One line per name: name, tab, account, tab, code. A name without an account still gets its
    // line, with both fields empty.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        file.write((it.key() + QLatin1Char('\t') + it->account + QLatin1Char('\t') + it->code + QLatin1Char('\n')).toUtf8());
    return file.commit() ? QString() : file.errorString();
}

QString ProsodyAccounts::run(const char* command, const QString& node, const std::optional<QString>& password) const
{
    if (!isConfigured())
        return QStringLiteral("no XMPP server is configured");
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("prosodyctl"), {QStringLiteral("--config"), configFile_, QString::fromLatin1(command),
                                              node + QLatin1Char('@') + domain_});
    if (!tool.waitForStarted(10000))
        return QStringLiteral("prosodyctl did not start: %1").arg(tool.errorString());
    // The tool asks for the password twice.
    if (password) {
        const QByteArray line = password->toUtf8() + '\n';
        tool.write(line + line);
    }
    // The end of input keeps the tool from waiting for more than it was given.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return QStringLiteral("prosodyctl %1 did not finish").arg(QString::fromLatin1(command));
    }
    if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        return {};
    // Its message without the prompts and their terminal codes (the typed
    // password is never echoed).
    QString said = QString::fromUtf8(tool.readAll());
    // The codes go first, so that the prompts below match as plain text.
    said.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
    said.remove(QStringLiteral("Enter new password:")).remove(QStringLiteral("Retype new password:"));
    said = said.simplified();
    return QStringLiteral("prosodyctl %1 failed (exit %2): %3")
        .arg(QString::fromLatin1(command))
        .arg(tool.exitCode())
        .arg(said.trimmed());
}

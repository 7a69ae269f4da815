/*
 * Runs a program with a version flag and reads its output as one JSON object, treating each kind
 * of failure alike as no answer.
 */
#include "room_device/ProgramVersion.h"

#include <QJsonDocument>
#include <QProcess>

std::optional<QJsonObject> readProgramVersion(const QString& program)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {QStringLiteral("--version")});
    // Also false when the program never started; kill() then has nothing to end.
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput().trimmed());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

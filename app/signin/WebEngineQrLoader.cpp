#include "signin/WebEngineQrLoader.h"

#include "signin/QrWebHost.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QProcess>

namespace {

// Whether the engine starts here, asked of the probe program in `dir`: an
// engine that cannot run (no sandbox for the user, its helper process
// missing, no graphics) ends the process it runs in, so it is tried in a
// process of its own. Once it has started in this one, it is not asked again.
bool engineStarts(const QString& dir)
{
    static bool started = false;
    if (started)
        return true;
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.setStandardOutputFile(QProcess::nullDevice());
    probe.start(QDir(dir).filePath(QString::fromLatin1(kWebEngineProbe)), {});
    if (!probe.waitForStarted(kWebEngineProbeBoundMs)) {
        logWarning(QStringLiteral("web engine probe did not start: ") + probe.errorString());
        return false;
    }
    if (!probe.waitForFinished(kWebEngineProbeBoundMs)) {
        probe.kill();
        probe.waitForFinished(kWebEngineProbeBoundMs);
        logWarning(QStringLiteral("web engine cannot start: no page loaded in time"));
        return false;
    }
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        logWarning(QStringLiteral("web engine cannot start: probe ended with %1 %2")
                       .arg(probe.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit") : QStringLiteral("crash"))
                       .arg(probe.exitCode()));
        return false;
    }
    started = true;
    return true;
}

} // namespace

std::unique_ptr<QrWebHost> loadWebEngineQrHost(const QString& folder)
{
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    // Never unloaded: the engine cannot be torn down inside a running process.
    QLibrary library(QDir(dir).filePath(QString::fromLatin1(kWebEngineQrModule)));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    using Factory = QrWebHost* (*)();
    auto factory = reinterpret_cast<Factory>(library.resolve(kWebEngineQrFactory));
    if (!factory) {
        logWarning(QStringLiteral("web engine module unavailable: ") + library.errorString());
        return nullptr;
    }
    if (!engineStarts(dir))
        return nullptr;
    return std::unique_ptr<QrWebHost>(factory());
}

#include "signin/WebEngineQrLoader.h"

#include "signin/QrWebHost.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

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
    return std::unique_ptr<QrWebHost>(factory());
}

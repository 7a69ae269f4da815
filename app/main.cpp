#include "core/DocumentsPath.h"
#include "core/Settings.h"
#include "kit/base/VersionInfo.h"
#include "shell/LibsManager.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QLabel>
#include <QTextStream>

#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QCoreApplication app(argc, argv);
            QTextStream(stdout) << "ZuvanorTouch " << versionString() << '\n';
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZuvanorTouch"));

    // A second launch hands its arguments (meeting links) to the running one.
    SingleInstance instance;
    switch (instance.start(QCoreApplication::arguments().mid(1))) {
    case SingleInstance::Role::Primary:
        break;
    case SingleInstance::Role::Secondary:
        return 0;
    case SingleInstance::Role::Failed:
        QTextStream(stderr) << "ZuvanorTouch is already running but did not answer\n";
        return 1;
    }
    LibsManager::shared().setupLibs();

    // Until the launch sequence exists the window only names the service.
    const QString service = Settings::currentServerHost();
    QLabel window(QStringLiteral("ZuvanorTouch %1\n%2").arg(versionString(), service));
    window.setTextFormat(Qt::PlainText);
    window.setAlignment(Qt::AlignCenter);
    window.setWindowTitle(QStringLiteral("ZuvanorTouch"));
    window.resize(480, 320);
    window.show();
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &window, [&window](const QStringList&) {
        window.raise();
        window.activateWindow();
    });
    (void)documentsPath();
    return app.exec();
}

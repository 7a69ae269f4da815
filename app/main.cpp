#include "core/DocumentsPath.h"
#include "core/Settings.h"
#include "kit/base/VersionInfo.h"
#include "shell/LibsManager.h"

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
    LibsManager::shared().setupLibs();

    // Until the launch sequence exists the window only names the service.
    const QString service = Settings::currentServerHost();
    QLabel window(QStringLiteral("ZuvanorTouch %1\n%2").arg(versionString(), service));
    window.setTextFormat(Qt::PlainText);
    window.setAlignment(Qt::AlignCenter);
    window.setWindowTitle(QStringLiteral("ZuvanorTouch"));
    window.resize(480, 320);
    window.show();
    (void)documentsPath();
    return app.exec();
}

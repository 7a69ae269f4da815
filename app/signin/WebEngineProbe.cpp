// zt-webengine-probe: starts the embedded web engine and loads one page, in
// a process of its own. Exit status 0 when the page loaded. The engine ends
// the process that starts it when it cannot run (exit or abort), so the
// application asks this program first.

#include <QApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // A profile without a storage name keeps nothing on disk.
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QObject::connect(&page, &QWebEnginePage::loadFinished, &app, [&app](bool ok) { app.exit(ok ? 0 : 1); });
    QObject::connect(&page, &QWebEnginePage::renderProcessTerminated, &app, [&app] { app.exit(2); });
    page.setHtml(QStringLiteral("<html><body></body></html>"), QUrl(QStringLiteral("http://127.0.0.1/")));
    return app.exec();
}

#include "XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <unistd.h>

#include <X11/Xlib.h>

namespace mediatest {

namespace {

bool canConnect(const QString& name)
{
    Display* d = XOpenDisplay(name.toUtf8().constData());
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

// True once the window manager shows a window mapped now: a map request
// made while it is still starting can be lost.
bool windowManagerShowsWindows(const QString& name)
{
    Display* d = XOpenDisplay(name.toUtf8().constData());
    if (!d)
        return false;
    bool shown = false;
    if (XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != 0) {
        const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, 0, 0);
        XMapWindow(d, probe);
        XSync(d, False);
        for (int i = 0; i < 25 && !shown; ++i) {
            XWindowAttributes attributes{};
            shown = XGetWindowAttributes(d, probe, &attributes) && attributes.map_state == IsViewable;
            if (!shown)
                QThread::msleep(20);
        }
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return shown;
}

} // namespace

bool XvfbServer::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

XvfbServer::XvfbServer() = default;

XvfbServer::~XvfbServer()
{
    windowManager_.stop(1000);
    server_.stop(2000);
}

bool XvfbServer::start()
{
    const int base = 60 + int(getpid() % 300);
    const QString log = QDir::tempPath() + QStringLiteral("/xvfb.log");
    for (int n = base; n < base + 40; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        const QString name = QStringLiteral(":%1").arg(n);
        if (!server_.start(QStringLiteral("Xvfb"), {name, QStringLiteral("-screen"), QStringLiteral("0"),
                                                   QStringLiteral("640x480x24"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                                                   QStringLiteral("tcp")},
                           log)) {
            failure_ = QStringLiteral("Xvfb could not be run");
            return false;
        }
        bool up = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && server_.isRunning()) {
            if (canConnect(name)) {
                up = true;
                break;
            }
            QThread::msleep(20);
        }
        if (!up) {
            server_.stop(1000); // taken meanwhile, or too slow: try the next number
            continue;
        }
        name_ = name;
        if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            // The child must see this display, not one the tests inherited.
            const QByteArray inherited = qgetenv("DISPLAY");
            qunsetenv("DISPLAY");
            windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")},
                                 QDir::tempPath() + QStringLiteral("/openbox.log"),
                                 {QStringLiteral("DISPLAY=") + name});
            if (!inherited.isEmpty())
                qputenv("DISPLAY", inherited);
            // Windows made while it starts would be taken over mid-test.
            const auto managed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < managed && windowManager_.isRunning() &&
                   !windowManagerShowsWindows(name))
                QThread::msleep(20);
        }
        return true;
    }
    failure_ = QStringLiteral("no free display number");
    return false;
}

} // namespace mediatest

#include "support/XTestApp.h"
#include "support/BuildTree.h"
#include "support/WaitBound.h"
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcessEnvironment>

namespace testsupport {

namespace {

QString typeName(XTestApp::Type type)
{
    switch (type) {
    case XTestApp::Type::Normal:
        return QStringLiteral("normal");
    case XTestApp::Type::Dialog:
        return QStringLiteral("dialog");
    case XTestApp::Type::Utility:
        return QStringLiteral("utility");
    case XTestApp::Type::Toolbar:
        return QStringLiteral("toolbar");
    case XTestApp::Type::Splash:
        return QStringLiteral("splash");
    case XTestApp::Type::Dock:
        return QStringLiteral("dock");
    }
    return QStringLiteral("normal");
}

QString hexColor(std::uint32_t rgb)
{
    return QStringLiteral("%1").arg(rgb & 0xffffff, 6, 16, QChar('0'));
}

} // namespace

XTestApp::XTestApp(const QString& display)
    : display_(display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(testsupport::builtFile(ZT_XTESTWIN_PATH), {});
    process_.waitForStarted(waitBound(5000));
}

XTestApp::~XTestApp()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(waitBound(1000))) {
            process_.kill();
            process_.waitForFinished(waitBound(1000));
        }
    }
    awaitWindowsGone();
}

std::uint32_t XTestApp::made(std::uint32_t window)
{
    windows_.push_back(window);
    if (const std::uint32_t frame = x11TopLevelOf(display_, window); frame && frame != window)
        windows_.push_back(frame);
    return window;
}

void XTestApp::awaitWindowsGone()
{
    if (process_.state() == QProcess::NotRunning && !windows_.empty())
        x11AwaitWindowsGone(display_, windows_, waitBound(10000));
    windows_.clear();
}

bool XTestApp::isRunning() const { return process_.state() == QProcess::Running; }

qint64 XTestApp::pid() const { return process_.processId(); }

QString XTestApp::command(const QString& line)
{
    if (!isRunning())
        return {};
    process_.write(line.toUtf8() + '\n');
    process_.waitForBytesWritten(waitBound(2000));
    QString reply;
    const QDeadlineTimer deadline(waitBound(5000));
    while (!readAnswer(&reply)) {
        if (deadline.hasExpired() || !isRunning())
            return {};
        process_.waitForReadyRead(50);
    }
    return reply;
}

bool XTestApp::readAnswer(QString* answer)
{
    while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('{'))) {
            events_ << line;
            continue;
        }
        *answer = line;
        return true;
    }
    return false;
}

bool XTestApp::record(std::uint32_t w) { return command(QStringLiteral("record|%1").arg(w)) == QStringLiteral("ok"); }

QStringList XTestApp::takeEvents(int atLeast, int timeoutMs)
{
    QString stray;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        while (readAnswer(&stray)) {
        }
        if (events_.size() >= atLeast || timer.elapsed() >= timeoutMs || !isRunning())
            break;
        process_.waitForReadyRead(20);
    }
    QStringList taken;
    taken.swap(events_);
    return taken;
}

std::uint32_t XTestApp::createWindow(QRect g, std::uint32_t rgb, const QString& wmClass, const QString& title, Type type)
{
    const QString reply = command(QStringLiteral("create|%1|%2|%3|%4|%5|%6|%7|%8")
                                      .arg(g.x())
                                      .arg(g.y())
                                      .arg(g.width())
                                      .arg(g.height())
                                      .arg(hexColor(rgb), typeName(type), wmClass, title));
    if (!reply.startsWith(QStringLiteral("ok ")))
        return 0;
    return made(reply.mid(3).toUInt());
}

std::uint32_t XTestApp::createShadowedWindow(QRect g, std::uint32_t rgb, int shadow, const QString& wmClass,
                                             const QString& title, bool announced)
{
    const QString reply = command(QStringLiteral("shadowed|%1|%2|%3|%4|%5|%6|%7|%8|%9")
                                      .arg(g.x())
                                      .arg(g.y())
                                      .arg(g.width())
                                      .arg(g.height())
                                      .arg(hexColor(rgb))
                                      .arg(shadow)
                                      .arg(wmClass, title)
                                      .arg(announced ? 1 : 0));
    if (!reply.startsWith(QStringLiteral("ok ")))
        return 0;
    return made(reply.mid(3).toUInt());
}

bool XTestApp::setColor(std::uint32_t w, std::uint32_t rgb)
{
    return command(QStringLiteral("color|%1|%2").arg(w).arg(hexColor(rgb))) == QStringLiteral("ok");
}

bool XTestApp::setTitle(std::uint32_t w, const QString& title)
{
    return command(QStringLiteral("title|%1|%2").arg(w).arg(title)) == QStringLiteral("ok");
}

bool XTestApp::setIcon(std::uint32_t w, std::uint32_t rgb)
{
    return command(QStringLiteral("icon|%1|%2").arg(w).arg(hexColor(rgb))) == QStringLiteral("ok");
}

bool XTestApp::iconify(std::uint32_t w) { return command(QStringLiteral("iconify|%1").arg(w)) == QStringLiteral("ok"); }

bool XTestApp::activate(std::uint32_t w) { return command(QStringLiteral("activate|%1").arg(w)) == QStringLiteral("ok"); }

bool XTestApp::setFullscreen(std::uint32_t w, bool on)
{
    return command(QStringLiteral("fullscreen|%1|%2").arg(w).arg(on ? 1 : 0)) == QStringLiteral("ok");
}

bool XTestApp::moveResize(std::uint32_t w, QRect f)
{
    return command(QStringLiteral("move|%1|%2|%3|%4|%5").arg(w).arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height())) ==
           QStringLiteral("ok");
}

bool XTestApp::destroyWindow(std::uint32_t w)
{
    return command(QStringLiteral("destroy|%1").arg(w)) == QStringLiteral("ok");
}

bool XTestApp::sync() { return command(QStringLiteral("sync")) == QStringLiteral("ok"); }

void XTestApp::kill()
{
    process_.kill();
    process_.waitForFinished(waitBound(2000));
    awaitWindowsGone();
}

} // namespace testsupport

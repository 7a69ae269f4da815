#pragma once

// One fake application on a test X display: drives an `xtestwin` process
// (tests/support/xtestwin.cpp), which owns the windows, so that killing it
// is an application quitting.

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace testsupport {

class XTestApp {
public:
    enum class Type { Normal, Dialog, Utility, Toolbar, Splash, Dock };

    explicit XTestApp(const QString& display);
    ~XTestApp();
    XTestApp(const XTestApp&) = delete;
    XTestApp& operator=(const XTestApp&) = delete;

    bool isRunning() const;
    qint64 pid() const;

    // A shown window of one colour (0xRRGGBB); 0 when it could not be made.
    std::uint32_t createWindow(QRect geometry, std::uint32_t rgb, const QString& wmClass, const QString& title,
                               Type type = Type::Normal);
    // A 32-bit window without decoration, clear in its outer `shadow`
    // pixels, which it names in _GTK_FRAME_EXTENTS when `announced`.
    std::uint32_t createShadowedWindow(QRect geometry, std::uint32_t rgb, int shadow, const QString& wmClass,
                                       const QString& title, bool announced = true);
    bool setColor(std::uint32_t window, std::uint32_t rgb);
    bool setTitle(std::uint32_t window, const QString& title);
    bool setIcon(std::uint32_t window, std::uint32_t rgb);
    bool iconify(std::uint32_t window);
    bool activate(std::uint32_t window);
    bool setFullscreen(std::uint32_t window, bool on);
    bool moveResize(std::uint32_t window, QRect frame);
    bool destroyWindow(std::uint32_t window);
    bool sync();
    // Prints the window's pointer and key events from now on.
    bool record(std::uint32_t window);
    // The JSON lines of the events printed so far, waiting up to `timeoutMs`
    // for at least `atLeast` of them; taken lines are not returned again.
    QStringList takeEvents(int atLeast, int timeoutMs = 3000);
    // The application quits at once (SIGKILL), leaving its windows to the server.
    void kill();

private:
    QString command(const QString& line);
    // The next line that is not an event (events go to events_).
    bool readAnswer(QString* answer);
    // A made window and its frame, to wait for when the application ends.
    std::uint32_t made(std::uint32_t window);
    void awaitWindowsGone();

    QString display_;
    QProcess process_;
    QStringList events_;
    std::vector<std::uint32_t> windows_;
};

} // namespace testsupport

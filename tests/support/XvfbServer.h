#pragma once

// A private X server (Xvfb) with the openbox window manager, for the desktop
// tests. The display number is drawn at random and Xvfb refuses one in use,
// so test executables running side by side never collide.

#include "support/ChildProcess.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace testsupport {

class XvfbServer {
public:
    // Xvfb and openbox are both installed.
    static bool installed();

    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server with one screen of `geometry` ("WxHxDepth") and the
    // window manager, and waits until the manager runs; false with a reason
    // in failure() otherwise.
    bool start(const QString& geometry = QStringLiteral("1920x1080x24"));
    QString name() const { return name_; }
    QString failure() const { return failure_; }
    // Runs `program` as a Qt client of this display (xcb platform) and waits
    // up to `timeoutMs` (stretched by the wait scale) for it: its exit code,
    // -1 when it did not finish; its output and errors go to `output`.
    int runClient(const QString& program, const QStringList& args, QString* output, int timeoutMs = 90000) const;
    // Ends the server at once, as a display that goes away: its clients
    // lose their connection.
    void kill();

private:
    ChildProcess server_;
    ChildProcess windowManager_;
    QString name_;
    QString failure_;
};

// The window manager's frame of a shown window: the display's top-level that
// holds it (the window itself when unmanaged); 0 when it is not known.
std::uint32_t x11TopLevelOf(const QString& display, std::uint32_t window);
// The same on a connection of the caller's.
std::uint32_t x11TopLevelOf(xcb_connection_t* connection, std::uint32_t window);

// The top-level (a window manager's frame, or an unmanaged window) the
// display's pointer is over; 0 when none or not known.
std::uint32_t x11TopLevelUnderPointer(const QString& display);

// Returns once the display's window manager has handled every event the
// server sent it before the call (at once without a manager); false when
// the manager did not answer within `timeoutMs`.
bool x11AwaitWindowManager(const QString& display, int timeoutMs);

// Whether another client holds the display's pointer: "free", "grabbed by
// a client" or "frozen by a client's grab" (a synchronous grab not yet let go).
QString x11PointerGrab(const QString& display);

// Waits until none of these windows is left on the display. Window ids come
// back when a client ends and a new one connects, so a window manager still
// letting go of an old client's windows can take a new window for one of
// them: wait for its frames to go before the next client starts.
bool x11AwaitWindowsGone(const QString& display, const std::vector<std::uint32_t>& windows, int timeoutMs);

} // namespace testsupport

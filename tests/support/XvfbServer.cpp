/*
 * Runs a private X server with openbox as child processes and answers questions about a display
 * over xcb. Starting goes in two steps: the server reports its display number through a pipe, then
 * the window manager is started on that number and probed until it shows a window. Only then is
 * the display's name kept, which clients started later get as DISPLAY. The functions that take a
 * display name open a connection for the one question and close it again, so they need no server
 * object and work on a display started elsewhere.
 */
#include "support/XvfbServer.h"

#include "support/WaitBound.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace testsupport {

namespace {

// Reads the display number Xvfb writes to the pipe once it accepts clients.
QString readDisplayNumber(int fd, int timeoutMs)
{
    // Collected across reads, since the number may come in pieces: "12" and then "34\n" give
    // "1234".
    QByteArray text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The short poll brings the loop back to its deadline about every 50 ms; a timeout and an
        // interrupted call both just try again.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero bytes means that no process holds the write end any more, as when Xvfb ends over a
        // number in use. Stopping here lets start() draw another number without sitting out the
        // deadline.
        if (n <= 0)
            break;
        text.append(buf, int(n));
        if (text.contains('\n'))
            break;
    }
    return QString::fromLatin1(text).trimmed();
}

// The 0 asks the server to make the atom if it does not exist yet, so the name is usable before
// the window manager has mentioned it. XCB_ATOM_NONE comes back only when there is no reply.
xcb_atom_t xvfbAtom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}


// Asks for the attributes of each window; an error in reply means that the id names no window any
// more. One full round is made even with a timeout of 0.
bool xvfbAwaitWindowsGone(xcb_connection_t* c, const std::vector<std::uint32_t>& windows, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool left = false;
        for (const auto window : windows) {
            // 0 is what x11TopLevelOf() gives for a frame it could not find; it counts as gone.
            if (!window)
                continue;
            xcb_generic_error_t* error = nullptr;
            free(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
            // A lost connection gives neither reply nor error, so the window counts as left and
            // the connection check below ends the wait with false.
            left = left || !error;
            free(error);
        }
        if (!left)
            return true;
        if (xcb_connection_has_error(c) || std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(10);
    }
}

// True once a window manager has announced itself on the root window and
// has taken the WM_S0 selection, so that windows mapped now are managed.
bool windowManagerRuns(const QString& display)
{
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    bool runs = false;
    const xcb_atom_t check = xvfbAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t s0 = xvfbAtom(c, "WM_S0");
    auto* prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // The length is in bytes: one window id is 4, a property that is not set gives 0.
    if (prop && xcb_get_property_value_length(prop) >= 4) {
        auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, s0), nullptr);
        runs = owner && owner->owner != XCB_NONE;
        free(owner);
    }
    free(prop);
    // A map request made while the manager still starts up can be lost:
    // wait until a probe window is shown.
    if (runs) {
        // From here on the flag tells whether the probe has been seen.
        runs = false;
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // The probe is an ordinary window, so the server hands this request to the manager, and it
        // is shown only once the manager has mapped it.
        xcb_map_window(c, probe);
        xcb_flush(c);
        for (int i = 0; i < 50 && !runs; ++i) {
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, probe), nullptr);
            // Viewable means that the ancestors are mapped too, so a frame around the probe is on
            // the display as well. The loop looks up to 50 times, 20 ms apart: about a second.
            runs = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            if (!runs)
                QThread::msleep(20);
        }
        // Looked up while the probe still exists; once it is destroyed there is no parent to climb
        // to.
        const xcb_window_t frame = x11TopLevelOf(c, probe);
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        // The first test client gets the probe's id for its first window.
        runs = runs && xvfbAwaitWindowsGone(c, {probe, frame}, waitBound(10000));
    }
    xcb_disconnect(c);
    return runs;
}

// The window manager's settings: the system's, without the iconify animation.
// A window restored (and made full screen) while that animation still runs
// keeps the frame where the animation left it, below the screen. Without a
// system file the manager's own defaults apply.
QStringList windowManagerArguments(const QString& number)
{
    QStringList args{QStringLiteral("--sm-disable")};
    const QString system = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                  QStringLiteral("openbox/rc.xml"));
    QFile in(system);
    if (system.isEmpty() || !in.open(QIODevice::ReadOnly))
        return args;
    QByteArray rc = in.readAll();
    // The replacement is by exact text; a file that does not hold it is copied as it is.
    rc.replace("<animateIconify>yes</animateIconify>", "<animateIconify>no</animateIconify>");
    // The display number keeps the files of servers running side by side apart: display 1234 reads
    // openbox-rc-1234.xml.
    QFile out(QDir::tempPath() + QStringLiteral("/openbox-rc-%1.xml").arg(number));
    // The copy is named only when it was written whole. The file is closed when this function
    // returns, which is before openbox is started with it.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(rc) == rc.size())
        args << QStringLiteral("--config-file") << out.fileName();
    return args;
}

} // namespace

// Climbs from parent to parent until the next one up is the root. With root > frame > window it
// returns the frame, for a window directly below the root that window, and for the root itself 0.
std::uint32_t x11TopLevelOf(xcb_connection_t* c, std::uint32_t window)
{
    xcb_window_t current = window;
    // Each level is a round trip of its own and the tree may change in between; the bound keeps
    // the climb finite.
    for (int depth = 0; depth < 64; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr);
        // No reply: the window is gone or the connection is lost.
        if (!tree)
            return 0;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return current == root ? 0 : current;
        current = parent;
    }
    return 0;
}

bool XvfbServer::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
}

XvfbServer::XvfbServer() = default;

XvfbServer::~XvfbServer()
{
    // The window manager goes first, while its display is still there.
    windowManager_.stop(1000);
    server_.stop(2000);
}

void XvfbServer::kill()
{
    // SIGKILL cannot be caught, so the server gets no chance to take leave of its clients. The
    // window manager is left to the destructor.
    server_.signal(SIGKILL);
    server_.stop(2000);
}

bool XvfbServer::start(const QString& geometry)
{
    // A number of our own, drawn from a wide range: the server's own choice is
    // the lowest free one, often a number whose server is still exiting, and
    // that server's clean-up then removes the new server's socket. A number
    // in use makes Xvfb end without writing it: draw another.
    QString number;
    // The upper bound of the draw is exclusive, so numbers run from 1000 to 59999.
    for (int attempt = 0; attempt < 20 && number.isEmpty(); ++attempt) {
        // Both ends are made close-on-exec, so that a child started otherwise does not inherit the
        // write end and hold back the end of file that readDisplayNumber() relies on.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            failure_ = QStringLiteral("no pipe");
            return false;
        }
        // Only the write end goes to the server. No key repeat (-r): a key
        // held down past the repeat delay by a busy machine would type twice.
        ::fcntl(fds[1], F_SETFD, 0);
        const QString log = QDir::tempPath() + QStringLiteral("/xvfb.log");
        // -noreset matters here: without it the server resets whenever its last client leaves, and
        // the probes of this file connect and leave again and again.
        const bool started = server_.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral(":") + QString::number(QRandomGenerator::global()->bounded(1000, 60000)),
             QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
             geometry, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-r")},
            log);
        ::close(fds[1]);
        // Our copy of the write end is closed by now, so a server that ends closes the last one
        // and the read returns at once.
        number = started ? readDisplayNumber(fds[0], waitBound(30000)) : QString();
        ::close(fds[0]);
        // A program that cannot be run will not run under another number either, so this gives up,
        // while a missing number leads to the next draw.
        if (!started) {
            failure_ = QStringLiteral("Xvfb could not be run");
            return false;
        }
        if (number.isEmpty())
            server_.stop(1000);
    }
    if (number.isEmpty()) {
        failure_ = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    const QString name = QStringLiteral(":") + number;

    // The child must see this display, not one the tests inherited.
    const QByteArray inherited = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const bool wm = windowManager_.start(QStringLiteral("openbox"), windowManagerArguments(number),
                                         QDir::tempPath() + QStringLiteral("/openbox.log"),
                                         {QStringLiteral("DISPLAY=") + name});
    // Put back before the result is looked at, so that the test process has its own display again
    // on failure too.
    if (!inherited.isEmpty())
        qputenv("DISPLAY", inherited);
    if (!wm) {
        failure_ = QStringLiteral("openbox could not be run");
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitBound(30000));
    // Also ends as soon as openbox has exited, rather than waiting out the deadline.
    while (std::chrono::steady_clock::now() < deadline && windowManager_.isRunning()) {
        if (windowManagerRuns(name)) {
            name_ = name;
            return true;
        }
        QThread::msleep(20);
    }
    failure_ = QStringLiteral("openbox did not start on ") + name;
    return false;
}

std::uint32_t x11TopLevelOf(const QString& display, std::uint32_t window)
{
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    const xcb_window_t top = xcb_connection_has_error(c) ? 0 : x11TopLevelOf(c, window);
    xcb_disconnect(c);
    return top;
}

// The pointer query on the root names the root's direct child under the pointer, which is the
// top-level; over the bare root it is 0.
std::uint32_t x11TopLevelUnderPointer(const QString& display)
{
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    xcb_window_t child = 0;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
            child = pointer->child;
            free(pointer);
        }
    }
    xcb_disconnect(c);
    return child;
}

bool x11AwaitWindowManager(const QString& display, int timeoutMs)
{
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* announced = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, xvfbAtom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool managed = announced && xcb_get_property_value_length(announced) >= 4;
    free(announced);
    // Without a manager there is nobody to wait for, and the answer is true at once.
    bool answered = !managed;
    if (managed) {
        // The manager sets the frame extents of a window it does not manage
        // when asked; it reads its events in order, so the answer comes
        // after it has handled every earlier one.
        const xcb_atom_t extents = xvfbAtom(c, "_NET_FRAME_EXTENTS");
        const xcb_window_t probe = xcb_generate_id(c);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The event mask is set as the window is made, before the question is sent, so the
        // answering property change cannot be missed. The probe is never mapped and so stays
        // unmanaged.
        xcb_create_window(c, 0, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &mask);
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = probe;
        ask.type = xvfbAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
        // Window managers select these two masks on the root, which is how the message reaches
        // them.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ask));
        xcb_flush(c);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!answered && !xcb_connection_has_error(c)) {
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (!event) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                // The cast drops fractions, so less than a millisecond left counts as time over.
                if (left.count() <= 0)
                    break;
                pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&p, 1, int(left.count()));
                continue;
            }
            // The top bit marks events sent by another client and is masked out. A change of
            // another property does not count as the answer.
            if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY)
                answered = reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == extents;
            free(event);
        }
        xcb_destroy_window(c, probe);
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return answered;
}

// Finds out by trying: the server grants a grab only when no other client holds the pointer. "not
// known" remains when there is no connection or no reply.
QString x11PointerGrab(const QString& display)
{
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    QString state = QStringLiteral("not known");
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto* grab = xcb_grab_pointer_reply(c,
                                                xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                                 XCB_CURRENT_TIME),
                                                nullptr)) {
            switch (grab->status) {
            case XCB_GRAB_STATUS_SUCCESS:
                state = QStringLiteral("free");
                // Given back at once, since the grab would keep pointer events from the other
                // clients.
                xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
                break;
            case XCB_GRAB_STATUS_ALREADY_GRABBED:
                state = QStringLiteral("grabbed by a client");
                break;
            case XCB_GRAB_STATUS_FROZEN:
                state = QStringLiteral("frozen by a client's grab");
                break;
            default:
                state = QStringLiteral("not grabbable (%1)").arg(grab->status);
            }
            free(grab);
        }
    }
    xcb_disconnect(c);
    return state;
}

// False covers a display that cannot be reached as well as a timeout.
bool x11AwaitWindowsGone(const QString& display, const std::vector<std::uint32_t>& windows, int timeoutMs)
{
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    const bool gone = !xcb_connection_has_error(c) && xvfbAwaitWindowsGone(c, windows, timeoutMs);
    xcb_disconnect(c);
    return gone;
}

int XvfbServer::runClient(const QString& program, const QStringList& args, QString* output, int timeoutMs) const
{
    // Forked as the servers are (see runTool), output through a file.
    QTemporaryFile log;
    ChildProcess client;
    if (!log.open()
        || !client.start(program, args, log.fileName(),
                         {QStringLiteral("DISPLAY=") + name_, QStringLiteral("QT_QPA_PLATFORM=xcb")}))
        return -1;
    int status = 0;
    // A bound: the probes wait on stretched conditions of their own.
    const bool finished = client.waitForExit(waitBound(timeoutMs), &status);
    // A client past its bound is stopped, so it does not run on into the next test; what it wrote
    // until then is still read below.
    if (!finished)
        client.stop(5000);
    if (output)
        *output = QString::fromUtf8(log.readAll());
    // Only a normal exit has a code: exit(3) gives 3, an end by a signal gives -1.
    return finished && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport

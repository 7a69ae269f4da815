/*
 * Runs the built program on an X server of its own, waits until it has drawn something, then
 * either takes the display away or sends SIGTERM. How it ended is judged from three sources: the
 * wait status, the output captured in a file, and the logs under a temporary data folder. Both
 * cases go through the same loop body with a fresh server, folder and process, so the second does
 * not see what the first left.
 */
#include "support/BuildTree.h"
#include "support/ChildProcess.h"
#include "support/WaitBound.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <sys/wait.h>
#include <xcb/xcb.h>

namespace {

// Whether a window the display's manager lists as a client's has been
// painted: a pixel that is not the server's black. The program paints its
// first window from its event loop, so its signal handlers are in place.
bool windowPainted(const QString& display)
{
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately and the disconnect below runs on both paths.
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    bool painted = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const char name[] = "_NET_CLIENT_LIST";
        // With only_if_exists set, an unknown name gives XCB_ATOM_NONE instead of creating the
        // atom; the list then stays null and the answer is false.
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        auto* list = atom && atom->atom != XCB_ATOM_NONE
                         ? xcb_get_property_reply(
                               c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr)
                         : nullptr;
        // The length is in bytes and a window id takes four: 12 bytes mean three windows. Without
        // a list the count is 0 and the loop is skipped.
        const int count = list ? xcb_get_property_value_length(list) / 4 : 0;
        const auto* windows = list ? static_cast<const xcb_window_t*>(xcb_get_property_value(list)) : nullptr;
        for (int i = 0; i < count && !painted; ++i) {
            // A window can vanish between the listing and these requests. Its reply is then null,
            // and the window is passed over.
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, windows[i]), nullptr);
            auto* image = geometry ? xcb_get_image_reply(c,
                                                         xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, windows[i], 0, 0,
                                                                       geometry->width, geometry->height, ~0u),
                                                         nullptr)
                                   : nullptr;
            if (image) {
                const uint8_t* bytes = xcb_get_image_data(image);
                const int length = xcb_get_image_data_length(image);
                painted = std::any_of(bytes, bytes + length, [](uint8_t b) { return b != 0; });
            }
            free(image);
            free(geometry);
        }
        // `windows` points into this reply, so it is released after the loop.
        free(list);
        free(atom);
    }
    xcb_disconnect(c);
    return painted;
}

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened reads as empty, the same as one with nothing in it.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the program wrote to its log files under its data folder.
QByteArray programLogs(const QString& dataFolder)
{
    QByteArray all;
    QDirIterator it(dataFolder, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += readAll(it.next());
    return all;
}

} // namespace

// The program on a display of its own, ended by a termination signal or by
// its X server killed under it: either way it ends by itself with status 0,
// no abort and no sanitizer report; the display's loss is logged.
TEST(DisplayLoss, TheProgramEndsAsCleanlyWhenItsDisplayGoesAwayAsOnATerminationSignal)
{
    if (!testsupport::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    struct Row {
        const char* what;
        bool displayGoes;
    };
    for (const Row& row : {Row{"termination signal", false}, Row{"display gone", true}}) {
        SCOPED_TRACE(row.what);
        // Destruction runs in reverse order: the process object goes first, then the folder, then
        // the display.
        testsupport::XvfbServer display;
        ASSERT_TRUE(display.start(QStringLiteral("1280x800x24"))) << display.failure().toStdString();
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("program.out"));
        const QString data = dir.filePath(QStringLiteral("data"));
        testsupport::ChildProcess program;
        ASSERT_TRUE(program.start(testsupport::builtFile(ZUVANORTOUCH_PATH), {}, output,
                                  {QStringLiteral("DISPLAY=") + display.name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                   QStringLiteral("XDG_DATA_HOME=") + data}));
        // Polling stops at the first painted window, at the deadline, or as soon as the program
        // has exited, so an early crash does not use up the whole wait.
        QDeadlineTimer shown(testsupport::waitBound(60000));
        while (!windowPainted(display.name()) && !shown.hasExpired() && program.isRunning())
            QThread::msleep(50);
        // The loop has three ways out, so the window is asked for once more.
        ASSERT_TRUE(windowPainted(display.name())) << "no window painted\n" << readAll(output).toStdString();

        if (row.displayGoes)
            display.kill();
        else
            program.signal(SIGTERM);
        int status = -1;
        ASSERT_TRUE(program.waitForExit(testsupport::waitBound(30000), &status)) << "still runs";
        const QByteArray printed = readAll(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "signal " : "status ")
            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)) << "\n"
            << printed.toStdString();
        // A sanitizer can print a report and let the program go on to status 0, so the output is
        // searched as well.
        for (const char* fault : {"AddressSanitizer", "runtime error", "malloc", "double free", "corrupted"})
            EXPECT_FALSE(printed.contains(fault)) << fault;
        // Checked both ways: the line must be there when the display went and absent after the
        // signal.
        EXPECT_EQ(programLogs(data).contains("The display connection broke: the application ends"), row.displayGoes);
    }
}

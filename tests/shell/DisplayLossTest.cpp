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

#include <sys/wait.h>
#include <xcb/xcb.h>

namespace {

// Windows the display's window manager lists as its clients'.
int managedWindows(const QString& display)
{
    xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
    int count = 0;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const char name[] = "_NET_CLIENT_LIST";
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            auto* list = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
            if (list)
                count = xcb_get_property_value_length(list) / 4;
            free(list);
        }
        free(atom);
    }
    xcb_disconnect(c);
    return count;
}

QByteArray readAll(const QString& path)
{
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
        testsupport::XvfbServer display;
        ASSERT_TRUE(display.start(QStringLiteral("1280x800x24"))) << display.failure().toStdString();
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("program.out"));
        const QString data = dir.filePath(QStringLiteral("data"));
        testsupport::ChildProcess program;
        ASSERT_TRUE(program.start(testsupport::builtFile(ZUVANORTOUCH_PATH), {}, output,
                                  {QStringLiteral("DISPLAY=") + display.name(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                   QStringLiteral("XDG_DATA_HOME=") + data}));
        QDeadlineTimer shown(testsupport::waitBound(60000));
        while (managedWindows(display.name()) == 0 && !shown.hasExpired() && program.isRunning())
            QThread::msleep(50);
        ASSERT_GT(managedWindows(display.name()), 0) << "no window shown\n" << readAll(output).toStdString();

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
        for (const char* fault : {"AddressSanitizer", "runtime error", "malloc", "double free", "corrupted"})
            EXPECT_FALSE(printed.contains(fault)) << fault;
        EXPECT_EQ(programLogs(data).contains("The display connection broke: the application ends"), row.displayGoes);
    }
}

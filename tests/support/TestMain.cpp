// Shared main of the test executables: a private home for every process, Qt
// offscreen (unless the caller chose a platform), then GoogleTest.

#include "runtime/ProcessExit.h"
#include "runtime/SettingsStore.h"
#include "support/BuildTree.h"
#include "support/PendingWork.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

std::string makePrivateHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zt-test-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const std::string base = pattern;
    const std::pair<const char*, const char*> dirs[] = {
        {"HOME", "/home"},
        {"XDG_CONFIG_HOME", "/config"},
        {"XDG_CACHE_HOME", "/cache"},
        {"XDG_DATA_HOME", "/data"},
        {"XDG_RUNTIME_DIR", "/runtime"},
    };
    for (const auto& [var, sub] : dirs) {
        const std::string path = base + sub;
        mkdir(path.c_str(), 0700);
        setenv(var, path.c_str(), 1);
    }
    mkdir((base + "/home/Documents").c_str(), 0700);
    // No session bus: secrets go to the private file, nothing reaches a real keyring.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("TMPDIR", (base + "/runtime").c_str(), 1);
    return base;
}

// Runs what a test left queued (posted calls, deferred deletions) before the
// next test starts: nothing of one test runs inside another, and nothing is
// left for the application object's destructor, where deleting a widget
// deadlocks.
void drainPostedEvents()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Qt drops a mouse move to the point it saw last, so a test's first move to
// where the previous test left the pointer would never arrive. The pointer
// Qt remembers goes off every screen; no window sees the move.
void parkPointer()
{
    const QPointF away(-100000, -100000);
    qt_handleMouseEvent(nullptr, away, away, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                        QTest::lastMouseTimestamp);
}

QMap<QString, QVariant> settingsSnapshot()
{
    const QSettings store = rt::openSettingsStore();
    QMap<QString, QVariant> values;
    for (const QString& key : store.allKeys())
        values.insert(key, store.value(key));
    return values;
}

// Puts the settings store back as it was, so that no test sees what another
// one saved.
void restoreSettings(const QMap<QString, QVariant>& values)
{
    if (settingsSnapshot() == values)
        return;
    QSettings store = rt::openSettingsStore();
    store.clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        store.setValue(it.key(), it.value());
    store.sync();
}

// Drains after each test, restores the settings it changed, parks the
// pointer, and names the test that opened a window it left behind, so a leak
// found at the end points at its source.
class DrainAfterEachTest final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        before.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            before.emplace_back(w);
        settingsBefore = settingsSnapshot();
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        drainPostedEvents();
        // Callbacks a fake still holds may hold the fake: end such cycles.
        testsupport::dropAllPending();
        drainPostedEvents();
        parkPointer();
        restoreSettings(settingsBefore);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (std::find(before.begin(), before.end(), w) == before.end()
                && !w->property("zt.processLifetime").toBool())
                std::fprintf(stderr, "test main: %s.%s left a %s open\n", info.test_suite_name(), info.name(),
                             w->metaObject()->className());
        }
    }
    std::vector<QPointer<QWidget>> before;
    QMap<QString, QVariant> settingsBefore;
};

// Windows still open when every test is done outlive the application object
// otherwise: they are named (a test leaks them) and closed while it exists.
bool closeLeftoverWindows()
{
    std::vector<QPointer<QWidget>> left;
    bool leaked = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        left.emplace_back(w);
        // Views of the process-wide media managers live as long as the process.
        if (w->property("zt.processLifetime").toBool())
            continue;
        std::fprintf(stderr, "test main: a %s (\"%s\") outlived every test\n", w->metaObject()->className(),
                     qPrintable(w->objectName()));
        leaked = true;
    }
    for (const auto& w : left)
        delete w.data();
    drainPostedEvents();
    return !leaked;
}

} // namespace

int main(int argc, char** argv)
{
    rt::keepTlsStateAtExit();
    const std::string base = makePrivateHome();
    // GStreamer's plugin registry is only a cache: one for all test processes
    // of this build tree (and the servers they start), instead of a plugin
    // scan in every private home. Written whole and renamed into place.
    if (!std::getenv("GST_REGISTRY"))
        setenv("GST_REGISTRY", QFile::encodeName(testsupport::builtFile("tests/gstreamer-registry.bin")).constData(),
               1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The console lines the code under test prints are part of what it does.
    setenv("ZT_LOG_CONSOLE", "debug", 0);

    int rc = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("ZuvanorTouch"));
        // On a real display the pointer starts in the screen's centre, where
        // test windows open: its enter and leave events would mix with the
        // tests' own. A corner stays clear of them.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            if (QScreen* screen = QGuiApplication::primaryScreen())
                QCursor::setPos(screen, screen->geometry().bottomRight());
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new DrainAfterEachTest);
        rc = RUN_ALL_TESTS();
        if (!closeLeftoverWindows() && rc == 0)
            rc = 1;
    }

    if (!std::getenv("ZT_KEEP_TEST_HOME")) {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    } else {
        std::printf("test home kept in %s\n", base.c_str());
    }
    return rc;
}

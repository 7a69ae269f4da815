#include "core/CrashReporter.h"

#include "support/ChildProcess.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <csignal>
#include <sys/wait.h>

namespace {

struct CrashCase {
    const char* kind;
    int signal;
    const char* function;
};

// Runs the crash helper against `directory`; returns its wait status.
int crashChild(const char* kind, const QString& directory, pid_t* pid = nullptr)
{
    testsupport::ChildProcess child;
    if (!child.start(testsupport::builtFile(CRASH_CHILD_PATH), {QString::fromLatin1(kind), directory}))
        return -1;
    if (pid)
        *pid = child.pid();
    int status = -1;
    if (!child.waitForExit(20000, &status))
        return -1;
    return status;
}

} // namespace

class CrashReporterSignals : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReporterSignals, ChildLeavesAPendingReportAndDiesOfItsSignal)
{
    const CrashCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    pid_t pid = -1;
    const int status = crashChild(c.kind, dir.path(), &pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    auto reporter = CrashReporter::create(dir.path());
    ASSERT_TRUE(reporter);
    ASSERT_TRUE(reporter->hasPendingReport());
    QString error;
    const auto data = reporter->loadPendingReport(&error);
    ASSERT_TRUE(data) << error.toStdString();
    const auto report = CrashReporter::parseReport(*data, &error);
    ASSERT_TRUE(report) << error.toStdString();
    EXPECT_EQ(report->signal, c.signal);
    EXPECT_EQ(report->pid, pid);
    EXPECT_EQ(report->tid, pid); // the main thread crashed
    EXPECT_EQ(report->process, QStringLiteral("ZuvanorTouch"));
    EXPECT_GT(report->time, 0);
    const QString frames = report->frames.join(QLatin1Char('\n'));
    EXPECT_TRUE(frames.contains(QLatin1String(c.function))) << frames.toStdString();

    const QString text = CrashReporter::plainText(*report);
    EXPECT_TRUE(text.contains(CrashReporter::signalName(c.signal))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.function)));
    // abort() sends its signal: there is no faulting instruction to point at.
    if (c.signal == SIGABRT) {
        EXPECT_FALSE(text.contains(QStringLiteral("Fault address")));
    }

    EXPECT_TRUE(reporter->purgePendingReport());
    EXPECT_FALSE(reporter->hasPendingReport());
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashReporterSignals,
                         ::testing::Values(CrashCase{"segv", SIGSEGV, "crashBySegmentationFault"},
                                           CrashCase{"abort", SIGABRT, "crashByAbort"},
                                           CrashCase{"fpe", SIGFPE, "crashByDivision"},
                                           CrashCase{"ill", SIGILL, "crashByIllegalInstruction"},
                                           CrashCase{"bus", SIGBUS, "crashByBusError"}),
                         [](const auto& info) { return std::string(info.param.kind); });

// A stack overflow on a thread that the program did not start itself with
// any crash-reporter call: the thread-start hook gave it its signal stack.
class CrashReporterThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(CrashReporterThreads, StackOverflowOnAWorkerThreadIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    pid_t pid = -1;
    const int status = crashChild(GetParam(), dir.path(), &pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    auto reporter = CrashReporter::create(dir.path());
    ASSERT_TRUE(reporter);
    ASSERT_EQ(reporter->pendingReports().size(), 1);
    QString error;
    const auto report = CrashReporter::parseReport(reporter->loadPendingReport().value_or(QByteArray()), &error);
    ASSERT_TRUE(report) << error.toStdString();
    EXPECT_EQ(report->signal, SIGSEGV);
    EXPECT_EQ(report->pid, pid);
    EXPECT_NE(report->tid, pid); // not the main thread
    EXPECT_FALSE(report->frames.isEmpty());
    EXPECT_TRUE(report->frames.join(QLatin1Char('\n')).contains(QLatin1String("overflowStack")));
}

INSTANTIATE_TEST_SUITE_P(WorkerThreads, CrashReporterThreads,
                         ::testing::Values("thread-overflow", "pool-overflow", "gst-overflow"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(CrashReporter, EveryCrashKeepsAReportOfItsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    pid_t first = -1, second = -1;
    ASSERT_TRUE(WIFSIGNALED(crashChild("segv", dir.path(), &first)));
    ASSERT_TRUE(WIFSIGNALED(crashChild("abort", dir.path(), &second)));

    auto reporter = CrashReporter::create(dir.path());
    const QStringList pending = reporter->pendingReports();
    ASSERT_EQ(pending.size(), 2);
    EXPECT_NE(pending[0], pending[1]);
    // Oldest first.
    const auto a = CrashReporter::parseReport(reporter->loadPendingReport(pending[0]).value_or(QByteArray()));
    const auto b = CrashReporter::parseReport(reporter->loadPendingReport(pending[1]).value_or(QByteArray()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pid, first);
    EXPECT_EQ(b->pid, second);

    EXPECT_TRUE(reporter->purgePendingReport(pending[0]));
    EXPECT_EQ(reporter->pendingReports(), QStringList{pending[1]});
    EXPECT_TRUE(reporter->purgePendingReport());
    EXPECT_FALSE(reporter->hasPendingReport());
}

TEST(CrashReporter, SegmentationFaultReportsTheFaultAddress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WIFSIGNALED(crashChild("segv", dir.path())));
    auto reporter = CrashReporter::create(dir.path());
    const auto report = CrashReporter::parseReport(reporter->loadPendingReport().value_or(QByteArray()));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->address, 0u);
    EXPECT_EQ(report->code, SEGV_MAPERR);
    EXPECT_TRUE(CrashReporter::plainText(*report).contains(QStringLiteral("SEGV_MAPERR")));
}

TEST(CrashReporter, MalformedReportsAreRejected)
{
    const QByteArray good = "ZTCRASH/1\nsignal 11\ncode 1\naddress 0x0000000000000010\npid 42\ntid 43\n"
                            "time 1700000000\nprocess ZuvanorTouch\nversion 1.0.0 (1)\nsystem Linux\nframes\n"
                            "./app(main+0x10) [0x1]\n";
    const auto parsed = CrashReporter::parseReport(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->address, 0x10u);
    EXPECT_EQ(parsed->tid, 43);
    EXPECT_EQ(parsed->frames, QStringList{QStringLiteral("./app(main+0x10) [0x1]")});

    const QByteArray bad[] = {
        "",
        "not a report at all",
        "ZTCRASH/2\nsignal 11\npid 1\ntime 1\n",
        "ZTCRASH/1\npid 1\ntime 1\nframes\n",      // no signal
        "ZTCRASH/1\nsignal eleven\npid 1\ntime 1\n", // not a number
        "ZTCRASH/1\nsignal 11\npid 1\n",            // cut off before the time
    };
    for (const auto& data : bad) {
        QString error;
        EXPECT_FALSE(CrashReporter::parseReport(data, &error)) << data.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(CrashReporter, CannotBeCreatedWhereNoFolderCanBe)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(CrashReporter::create(dir.filePath(QStringLiteral("file/reports")), &error));
    EXPECT_FALSE(error.isEmpty());
}

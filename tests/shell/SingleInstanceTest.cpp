/*
 * Checks that one instance serves a runtime directory and that later launches pass it their
 * arguments and end as Secondary. The first three tests put several SingleInstance objects in one
 * process, each test with its own name and temporary directory; later launches run on std::async
 * threads because start() blocks, while the test thread runs the event loop that delivers
 * argumentsReceived. The last test starts the real program, which uses the user's default runtime
 * directory, so it needs that no other copy is running there.
 */
#include "shell/SingleInstance.h"

#include "support/ChildProcess.h"
#include "support/ManualClock.h"
#include "support/WaitBound.h"
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLocalSocket>
#include <QTest>

#include <csignal>
#include <future>
#include <memory>
#include <vector>
#include <sys/wait.h>

namespace {

// Runs the event loop between checks, which the first instance needs to deliver its signals. The
// condition is tested before the deadline, so one that becomes true during the last 20 ms still
// counts.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    const QDeadlineTimer deadline(testsupport::waitBound(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A running instance listens on `socket` (a stale file refuses connections).
bool accepts(const QString& socket)
{
    // Sends no line; the probe's connection ends when it goes out of scope.
    QLocalSocket probe;
    probe.connectToServer(socket);
    return probe.waitForConnected(500);
}

} // namespace

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst)
{
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("zt-single"), runtime.path());
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup |
                                                            QFile::WriteGroup),
              QFile::Permissions());
    // Attached before the second launch, since a spy misses signals emitted earlier.
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    // The quotes and the newline check the encoding: a line break inside an argument must not end
    // the message early.
    const QStringList arguments{QStringLiteral("zuvanor://joinMeeting/123456"), QStringLiteral("--x=\"quoted\"\n")};
    // The second launch blocks while the first's event loop answers.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance other(QStringLiteral("zt-single"), runtime.path());
        return other.start(arguments);
    });
    // Once the future is ready, get() cannot block the event loop. If this assertion fails, the
    // future's destructor still joins the thread before `runtime` and `first` are destroyed.
    ASSERT_TRUE(waitFor([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), SingleInstance::Role::Secondary);
    ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.first().first().toStringList(), arguments);

    // Garbage on the socket is dropped; the first keeps serving.
    {
        QLocalSocket junk;
        junk.connectToServer(first.socketPath());
        ASSERT_TRUE(junk.waitForConnected(2000));
        junk.write("not json\n");
        junk.waitForBytesWritten(2000);
        // Gives the first instance time to read the bad line while the socket is open. Had it
        // produced a signal, the count after the third launch would be 3, not 2.
        QTest::qWait(100);
    }
    auto third = std::async(std::launch::async, [&] {
        SingleInstance other(QStringLiteral("zt-single"), runtime.path());
        return other.start({QStringLiteral("again")});
    });
    ASSERT_TRUE(waitFor([&] { return third.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(third.get(), SingleInstance::Role::Secondary);
    ASSERT_TRUE(waitFor([&] { return received.count() == 2; }));
    EXPECT_EQ(received.last().first().toStringList(), QStringList{QStringLiteral("again")});
}

TEST(SingleInstance, ALaunchIsAnsweredWhileTheFirstIsStillStarting)
{
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("zt-busy"), runtime.path());
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    // The first one's thread stays busy (no event loop) while the second launches.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance other(QStringLiteral("zt-busy"), runtime.path());
        return other.start({QStringLiteral("zuvanor://joinMeeting/42")}, 5000);
    });
    // Blocks this thread without running events, unlike waitFor(), so the answer the second launch
    // gets cannot depend on this thread's event loop.
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get(), SingleInstance::Role::Secondary);
    EXPECT_EQ(received.count(), 0);

    // The arguments arrive once the loop runs, on this thread, nothing lost.
    ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{QStringLiteral("zuvanor://joinMeeting/42")});
}

TEST(SingleInstance, ConnectionsWithoutALineAreBoundedAndClosedWhileLaunchesAreStillAnswered)
{
    // Created before the instance; the line timeout then moves only through advance(), however
    // long the real waits take.
    testsupport::ManualClock clock;
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("zt-halfopen"), runtime.path());
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    // Each holds a line that never ends.
    std::vector<std::unique_ptr<QLocalSocket>> halfOpen;
    // The number has to stay above maxConnections, or the bound check below passes without any
    // connection being closed.
    for (int i = 0; i < 100; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(first.socketPath());
        ASSERT_TRUE(socket->waitForConnected(5000)) << i;
        socket->write("[\"zuvanor://joinMeeting/1");
        ASSERT_TRUE(socket->waitForBytesWritten(5000)) << i;
        halfOpen.push_back(std::move(socket));
    }
    // Counts from the client side; a socket notices that it was closed only while this thread's
    // event loop runs, hence the use inside waitFor().
    const auto stillOpen = [&] {
        return std::count_if(halfOpen.begin(), halfOpen.end(),
                             [](const auto& s) { return s->state() == QLocalSocket::ConnectedState; });
    };
    ASSERT_TRUE(waitFor([&] { return stillOpen() <= SingleInstance::maxConnections; })) << stillOpen();

    const auto launch = [&](const QString& argument) {
        auto other = std::async(std::launch::async, [&runtime, argument] {
            SingleInstance instance(QStringLiteral("zt-halfopen"), runtime.path());
            return instance.start({argument});
        });
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda must
        // return the role.
        EXPECT_TRUE(waitFor([&] { return other.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return other.get();
    };
    // A launch among the held connections is answered without waiting for them.
    EXPECT_EQ(launch(QStringLiteral("during")), SingleInstance::Role::Secondary);
    ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.last().first().toStringList(), QStringList{QStringLiteral("during")});

    // Nothing is closed before its time; all of them at it.
    clock.advance(SingleInstance::lineTimeout - std::chrono::milliseconds(1));
    // Real time for a premature close to show up, with the clock 1 ms short of the limit. The next
    // advance lands exactly on lineTimeout, which must already close them.
    QTest::qWait(100);
    EXPECT_GT(stillOpen(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitFor([&] { return stillOpen() == 0; })) << stillOpen();

    EXPECT_EQ(launch(QStringLiteral("after")), SingleInstance::Role::Secondary);
    // Two signals in total, "during" and "after": the unfinished lines delivered nothing.
    ASSERT_TRUE(waitFor([&] { return received.count() == 2; }));
    EXPECT_EQ(received.last().first().toStringList(), QStringList{QStringLiteral("after")});
}

TEST(SingleInstance, TheProgramRunsOncePerUserAndSurvivesAStaleLock)
{
    const QString socket = SingleInstance::defaultRuntimeDirectory() + QStringLiteral("/ZuvanorTouch.socket");
    QTemporaryDir logs;
    auto launch = [&](testsupport::ChildProcess& child, const QStringList& args, const QString& name) {
        return child.start(testsupport::builtFile(ZUVANORTOUCH_PATH), args, logs.filePath(name));
    };

    testsupport::ChildProcess first;
    ASSERT_TRUE(launch(first, {}, QStringLiteral("first.log")));
    // Without this wait the two programs could race, and the second might become the primary.
    ASSERT_TRUE(waitFor([&] { return accepts(socket); }));

    testsupport::ChildProcess second;
    ASSERT_TRUE(launch(second, {QStringLiteral("zuvanor://joinMeeting/123456")}, QStringLiteral("second.log")));
    int status = -1;
    ASSERT_TRUE(second.waitForExit(testsupport::waitBound(15000), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(first.isRunning());

    // A first instance killed outright leaves its lock; the next launch takes over.
    ASSERT_TRUE(first.signal(SIGKILL));
    first.stop();
    testsupport::ChildProcess again;
    ASSERT_TRUE(launch(again, {}, QStringLiteral("again.log")));
    // The killed one's socket file is still there: wait until the new one answers on it.
    ASSERT_TRUE(waitFor([&] { return accepts(socket); }));
    // Shows that the replacement really holds the lock: this launch must exit with 0 while `again`
    // keeps running.
    testsupport::ChildProcess fourth;
    ASSERT_TRUE(launch(fourth, {}, QStringLiteral("fourth.log")));
    ASSERT_TRUE(fourth.waitForExit(testsupport::waitBound(15000), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(again.isRunning());
    again.stop();
}

// The camera program as its own process: the application's publisher in this
// process, the program's frames read from a FIFO or a frame file.

#include "VcamTestSupport.h"

#include "support/ChildProcess.h"
#include "support/SurfaceScope.h"
#include "support/WaitBound.h"
#include "support/BuildTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vcamtest;
using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 4;

const QString kProgram = testsupport::builtFile(ZT_VCAM_PROGRAM);

QString runtimeDir() { return QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")); }

// The read end of a FIFO, read frame by frame.
class FrameFifo {
public:
    FrameFifo() : path_(runtimeDir() + QStringLiteral("/frames.fifo"))
    {
        EXPECT_EQ(mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
        fd_ = open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        frame_.resize(kFrameBytes);
    }
    ~FrameFifo()
    {
        close(fd_);
        QFile::remove(path_);
    }
    const QString& path() const { return path_; }

    // The next whole frame, or false when none came in time (a frame begun
    // is finished by the next call).
    bool next(std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (done_ < kFrameBytes) {
            const ssize_t n = read(fd_, frame_.data() + done_, kFrameBytes - done_);
            if (n > 0) {
                done_ += std::size_t(n);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            pollfd p{fd_, POLLIN, 0};
            // A writer that went away leaves the FIFO hung up until the next.
            if (poll(&p, 1, int(std::min<long>(left.count(), 100))) > 0 && !(p.revents & POLLIN))
                std::this_thread::sleep_for(10ms);
        }
        done_ = 0;
        return true;
    }
    // Reads frames until one shows `bgra` all over; false when none of the
    // next `frames` does.
    bool nextSolid(std::uint32_t bgra, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            if (!next())
                return false;
            if (solid(bgra))
                return true;
        }
        return false;
    }
    // Frames that arrive within the window.
    int countFor(std::chrono::milliseconds window)
    {
        const auto end = std::chrono::steady_clock::now() + window;
        int n = 0;
        while (std::chrono::steady_clock::now() < end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (!next(std::max(left, 1ms)))
                break;
            ++n;
        }
        return n;
    }
    std::uint32_t pixel(int x, int y) const
    {
        std::uint32_t p = 0;
        std::memcpy(&p, frame_.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4, 4);
        return p;
    }
    bool solid(std::uint32_t bgra) const
    {
        for (int y = 0; y < kHeight; y += 67)
            for (int x = 0; x < kWidth; x += 97)
                if (pixel(x, y) != bgra)
                    return false;
        return pixel(kWidth - 1, kHeight - 1) == bgra;
    }

private:
    QString path_;
    int fd_ = -1;
    std::vector<std::uint8_t> frame_;
    std::size_t done_ = 0;
};

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

class ExtensionProgramTest : public ::testing::Test {
protected:
    QString logPath(const QString& name) const { return runtimeDir() + QStringLiteral("/") + name + QStringLiteral(".log"); }

    // Starts the program writing into `fifo` and waits for a frame showing `bgra`.
    void startShowing(ChildProcess& program, FrameFifo& fifo, std::uint32_t bgra)
    {
        ASSERT_TRUE(program.start(kProgram, {QStringLiteral("--sink=file:") + fifo.path()}, logPath("program")));
        ASSERT_TRUE(fifo.nextSolid(bgra, 10)) << std::hex << fifo.pixel(0, 0) << " "
                                              << readAll(logPath("program")).toStdString();
    }

    testsupport::SurfaceScope scope;
};

TEST_F(ExtensionProgramTest, StreamsThePublishedColourAndFollowsTheRate)
{
    auto publisher = makePublisher(15);
    publishSolid(*publisher, 1280, 720, 0xFF2080E0u);
    // The application keeps writing at its own rate meanwhile.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            ASSERT_FALSE(publisher->write(roomdevicetest::solidFrame(1280, 720, 0xFF2080E0u), 1));
            std::this_thread::sleep_for(66ms);
        }
    });

    FrameFifo fifo;
    ChildProcess program;
    ASSERT_TRUE(program.start(kProgram, {QStringLiteral("--sink=file:") + fifo.path()}, logPath("program")));
    // A frame caught mid-write twice before any good one is black; after the
    // first good frame every frame shows the colour.
    ASSERT_TRUE(fifo.nextSolid(0xFF2080E0u, 10)) << std::hex << fifo.pixel(0, 0) << " "
                                                  << readAll(logPath("program")).toStdString();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fifo.next());
        EXPECT_TRUE(fifo.solid(0xFF2080E0u)) << std::hex << fifo.pixel(0, 0);
    }
    stop = true;
    writer.join();

    // Two frames a second allow at most five in two seconds.
    auto slow = makePublisher(2);
    publishSolid(*slow, 1280, 720, 0xFF40C040u);
    // The old rate drains: once a frame shows the new colour the program reads
    // the new surface, whose rate applies from its next frame at the latest.
    ASSERT_TRUE(fifo.nextSolid(0xFF40C040u, 60)) << std::hex << fifo.pixel(0, 0);
    const int atTwo = fifo.countFor(2000ms);
    EXPECT_LE(atTwo, 5);
    EXPECT_GE(atTwo, 1);
    EXPECT_TRUE(fifo.solid(0xFF40C040u));

    auto fast = makePublisher(30);
    publishSolid(*fast, 1280, 720, 0xFF40C040u);
    fifo.countFor(600ms);
    // More than two a second allow: the new rate is followed (a loaded
    // machine may not reach thirty). A slow machine is counted longer.
    const int window = testsupport::waitBound(2000);
    EXPECT_GT(fifo.countFor(std::chrono::milliseconds(window)), 2 * window / 1000 + 1);

    EXPECT_TRUE(exitedWith(program.stop(), 0)) << readAll(logPath("program")).toStdString();
}

TEST_F(ExtensionProgramTest, KeepsRunningWhenAnotherProcessRewritesTheSurfaceHeader)
{
    auto publisher = makePublisher(30);
    publishSolid(*publisher, 640, 360, 0xFF2080E0u);
    FrameFifo fifo;
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(startShowing(program, fifo, 0xFF2080E0u));

    SurfaceHeaderWriter header(publisher->metadata().surfaceID);
    for (const BadHeader& bad : badHeadersOf640x360()) {
        SCOPED_TRACE(bad.name);
        header.set(bad.geometry);
        // A frame begun before the change may still show it; those after it
        // show the last good picture.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(fifo.next()) << readAll(logPath("program")).toStdString();
            EXPECT_TRUE(fifo.solid(0xFF2080E0u)) << std::hex << fifo.pixel(0, 0);
        }
        EXPECT_TRUE(program.isRunning());
    }
    header.restore();
    publishSolid(*publisher, 640, 360, 0xFF40C040u);
    EXPECT_TRUE(fifo.nextSolid(0xFF40C040u, 30));
    EXPECT_TRUE(exitedWith(program.stop(), 0)) << readAll(logPath("program")).toStdString();
}

// Another process shrinks the shared state's page under both sides: the
// program shows the last good picture meanwhile, and both go on, the next
// picture the application publishes showing.
TEST_F(ExtensionProgramTest, KeepsRunningWhenAnotherProcessTruncatesTheStatePage)
{
    auto publisher = makePublisher(30);
    publishSolid(*publisher, 640, 360, 0xFF2080E0u);
    FrameFifo fifo;
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(startShowing(program, fifo, 0xFF2080E0u));

    const std::pair<const char*, off_t> shrinks[] = {{"to nothing", 0}, {"into the state", 12}};
    const std::uint32_t colours[] = {0xFF40C040u, 0xFFC04040u};
    for (std::size_t i = 0; i < std::size(shrinks); ++i) {
        SCOPED_TRACE(shrinks[i].first);
        const int fd = shm_open(("/" + surface::notificationName()).c_str(), O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, shrinks[i].second), 0);
        close(fd);
        for (int frame = 0; frame < 5; ++frame) {
            ASSERT_TRUE(fifo.next()) << readAll(logPath("program")).toStdString();
            EXPECT_TRUE(fifo.solid(0xFF2080E0u) || fifo.solid(colours[i == 0 ? 0 : i - 1]))
                << std::hex << fifo.pixel(0, 0);
        }
        EXPECT_TRUE(program.isRunning());
        publishSolid(*publisher, 640, 360, colours[i]);
        EXPECT_TRUE(fifo.nextSolid(colours[i], 30)) << std::hex << fifo.pixel(0, 0);
    }
    EXPECT_TRUE(exitedWith(program.stop(), 0)) << readAll(logPath("program")).toStdString();
}

TEST_F(ExtensionProgramTest, OneInstanceAtATimeAndSigtermEndsIt)
{
    ChildProcess first;
    ASSERT_TRUE(first.start(kProgram, {QStringLiteral("--sink=none")}, logPath("first")));
    const QString pidfile = runtimeDir() + QStringLiteral("/com.yoq.virtualcamera.extension.pid");
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(pidfile).trimmed() == QString::number(first.pid()); }, 20000));

    ChildProcess second;
    ASSERT_TRUE(second.start(kProgram, {QStringLiteral("--sink=none")}, logPath("second")));
    int status = 0;
    ASSERT_TRUE(second.waitForExit(20000, &status));
    EXPECT_TRUE(exitedWith(status, 3));
    EXPECT_TRUE(readAll(logPath("second")).contains(
        QStringLiteral("Another instance is already running (pid %1).").arg(first.pid())));

    EXPECT_TRUE(first.isRunning());
    ASSERT_TRUE(first.signal(SIGTERM));
    ASSERT_TRUE(first.waitForExit(20000, &status));
    EXPECT_TRUE(exitedWith(status, 0));

    // Once it is gone, the next one starts.
    ChildProcess third;
    ASSERT_TRUE(third.start(kProgram, {QStringLiteral("--sink=none")}, logPath("third")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(pidfile).trimmed() == QString::number(third.pid()); }, 20000));
    EXPECT_TRUE(exitedWith(third.stop(), 0));
}

TEST_F(ExtensionProgramTest, AFrameFileHoldsTheNewestFrame)
{
    auto publisher = makePublisher(30);
    publishSolid(*publisher, 640, 360, 0xFFC08040u);
    const QString path = runtimeDir() + QStringLiteral("/frame.bgra");
    ChildProcess program;
    ASSERT_TRUE(program.start(kProgram, {QStringLiteral("--sink=file:") + path}, logPath("program")));
    const auto centre = [&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() != qint64(kFrameBytes))
            return 0u;
        f.seek(qint64((std::size_t(kHeight / 2) * kWidth + kWidth / 2) * 4));
        std::uint32_t p = 0;
        f.read(reinterpret_cast<char*>(&p), 4);
        return p;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == 0xFFC08040u; }, 20000));
    publishSolid(*publisher, 640, 360, 0xFF4080C0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == 0xFF4080C0u; }, 20000));
    EXPECT_EQ(QFileInfo(path).size(), qint64(kFrameBytes));
    EXPECT_TRUE(exitedWith(program.stop(), 0));
}

TEST_F(ExtensionProgramTest, CommandLineAndSetUpFailures)
{
    struct Case {
        QStringList args;
        int code;
        QString output;
    };
    const Case cases[] = {
        {{QStringLiteral("--version")}, 0,
         QStringLiteral(R"({"buildVersion":"%1","id":"com.yoq.virtualcamera.extension","shortVersion":"%2"})")
             .arg(QStringLiteral(ZT_VCAM_BUILD_VERSION), QStringLiteral(ZT_VCAM_SHORT_VERSION))},
        {{QStringLiteral("--sink=tape")}, 2, QStringLiteral("usage: com.yoq.virtualcamera.extension")},
        {{QStringLiteral("--frobnicate")}, 2, QStringLiteral("usage: com.yoq.virtualcamera.extension")},
        {{QStringLiteral("--sink=file:") + runtimeDir() + QStringLiteral("/missing/frame.bgra")}, 1,
         QStringLiteral("Failed to add the virtual camera device: Unable to open the frame file ")},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString log = logPath(QStringLiteral("case%1").arg(n++));
        ChildProcess program;
        ASSERT_TRUE(program.start(kProgram, c.args, log));
        int status = 0;
        ASSERT_TRUE(program.waitForExit(20000, &status));
        EXPECT_TRUE(exitedWith(status, c.code)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(readAll(log).contains(c.output)) << readAll(log).toStdString();
    }
    if (QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty()) {
        ChildProcess program;
        const QString log = logPath(QStringLiteral("v4l2"));
        ASSERT_TRUE(program.start(kProgram, {QStringLiteral("--sink=v4l2")}, log));
        int status = 0;
        ASSERT_TRUE(program.waitForExit(20000, &status));
        EXPECT_TRUE(exitedWith(status, 1));
        EXPECT_TRUE(readAll(log).contains(QStringLiteral(
            "Failed to add the virtual camera device: No writable v4l2loopback device with \"BYOM\" in its card label was found.")));
    }
}

} // namespace

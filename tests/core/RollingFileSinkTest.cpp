/*
 * Runs RollingFileSink behind a real spdlog logger and reads the files back from disk. The tests
 * cover when a new file is started, by size or by age, when buffered lines are written out and how
 * many old files are kept. Time comes from a manual clock, so hours pass without waiting. The last
 * test pins the limits the application uses.
 */
#include "core/Log.h"
#include "core/RollingFileSink.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

using namespace std::chrono_literals;

namespace {

// A random name gives each fixture an empty directory, so files of other tests or runs cannot
// change the counts.
QString freshDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/roll-") +
           QUuid::createUuid().toString(QUuid::Id128);
}

// Sorted by name; the tests take the last entry as the newest file, so names have to sort by age.
QStringList logFiles(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("t *.log")}, QDir::Files, QDir::Name);
}

struct Fixture {
    // Declared first, so the clock is in place before the sink is created and outlives it.
    testsupport::ManualClock clock;
    QString dir = freshDir();
    std::shared_ptr<RollingFileSink> sink;
    std::shared_ptr<spdlog::logger> logger;

    Fixture(qint64 maxSize, int maxFiles, qint64 period)
    {
        sink = std::make_shared<RollingFileSink>(dir, QStringLiteral("t"), maxSize, maxFiles, period);
        // Writes the bare message, so a line takes its length plus one byte for the newline and
        // the sizes can be worked out by hand.
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
        logger = std::make_shared<spdlog::logger>("roll-test", sink);
    }
    void write(const std::string& text)
    {
        logger->info(text);
        logger->flush();
    }
};

} // namespace

TEST(RollingFileSink, RollsWhenTheNextLineWouldPassTheSizeLimit)
{
    // The 0 sets no limit on the number of files: all three are still there at the end.
    Fixture f(100, 0, 86400);
    f.write(std::string(60, 'a')); // 61 bytes with the newline
    f.write(std::string(30, 'b')); // 92
    EXPECT_EQ(logFiles(f.dir).size(), 1);
    f.write(std::string(20, 'c')); // would be 113: new file
    const auto files = logFiles(f.dir);
    ASSERT_EQ(files.size(), 2);
    QFile last(f.dir + QLatin1Char('/') + files.last());
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), QByteArray(20, 'c') + '\n');
    // A single line above the limit still goes into a file of its own.
    f.write(std::string(300, 'd'));
    EXPECT_EQ(logFiles(f.dir).size(), 3);
}

// What a running process wrote is on disk within about a second, without a
// flush asked for: lines a second after the last flush take the rest along.
TEST(RollingFileSink, ALineASecondAfterTheLastFlushReachesTheFileWithTheLinesBeforeIt)
{
    Fixture f(0, 0, 86400);
    const auto onDisk = [&] {
        const auto files = logFiles(f.dir);
        QFile file(f.dir + QLatin1Char('/') + (files.isEmpty() ? QString() : files.last()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Logs directly, because write() would flush. The first line reaches the disk at once; "two"
    // and "three" wait, as only 999 ms have passed, and "four" at 1000 ms takes them along.
    f.logger->info("one");
    EXPECT_EQ(onDisk(), "one\n");
    f.logger->info("two");
    f.clock.advance(999ms);
    f.logger->info("three");
    EXPECT_EQ(onDisk(), "one\n");
    f.clock.advance(1ms);
    f.logger->info("four");
    EXPECT_EQ(onDisk(), "one\ntwo\nthree\nfour\n");
}

TEST(RollingFileSink, RollsWhenThePeriodHasPassed)
{
    Fixture f(0, 0, 86400);
    f.write("one");
    f.clock.advance(std::chrono::hours(23));
    f.write("two");
    EXPECT_EQ(logFiles(f.dir).size(), 1);
    // 23 + 1 hours are exactly 86400 seconds, and reaching the period is enough. The line written
    // after 23 hours did not start it anew.
    f.clock.advance(std::chrono::hours(1));
    f.write("three");
    EXPECT_EQ(logFiles(f.dir).size(), 2);
}

TEST(RollingFileSink, KeepsOnlyTheNewestFiles)
{
    Fixture f(0, 3, 60);
    for (int i = 0; i < 6; ++i) {
        f.write("line " + std::to_string(i));
        f.clock.advance(61s);
    }
    const auto files = logFiles(f.dir);
    ASSERT_EQ(files.size(), 3);
    QFile newest(f.dir + QLatin1Char('/') + files.last());
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_EQ(newest.readAll(), QByteArray("line 5\n"));
}

TEST(RollingFileSink, ApplicationLoggerLimits)
{
    // The other tests choose small limits of their own, so a change to these constants shows up
    // only here.
    EXPECT_EQ(Log::fileMaxSize, 1048576);
    EXPECT_EQ(Log::maxFiles, 100);
    EXPECT_EQ(Log::rollingPeriod, 86400);
    EXPECT_EQ(Log::plainMaxFiles, 7);
}

/*
 * Follows log messages to the places where they end up: local lines, event records, log files, the
 * system log and the console. Other tests cover the parts used on the way, which are the line
 * formatter, the time text, the check for a system log socket and the redaction of secrets. The
 * log's levels, writers and observers belong to the whole process, so a test that changes one puts
 * it back. An observer has to be registered before the log call it should see, and queued lines
 * need Log::flush() before files or captured output are read.
 */
#include "core/Log.h"
#include "core/LogManagerHelper.h"
#include "core/LogRedaction.h"
#include "core/MBLogFormater.h"
#include "core/SystemLogSink.h"
#include "runtime/WallTimeText.h"
#include "support/LogLines.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

using nlohmann::json;
using testsupport::ScopedTimeZone;

namespace {

// Collects the event records sent while the object lives. The callback holds this, so items is
// declared before handle and the destructor disposes of the handle before items goes away. A copy
// would not get records of its own, as the callback still points to the first object.
struct Records {
    std::vector<std::pair<int, json>> items;
    rx::Disposable handle = LogManagerHelper::observeRecords(
        [this](int type, const json& record) { items.emplace_back(type, record); });
    ~Records() { handle.dispose(); }
};

} // namespace

TEST(MBLogFormater, LineFormatTable)
{
    // Lines show local time, so the zone is fixed: 06:00 UTC becomes 14:00:00 +0800 on any
    // machine.
    ScopedTimeZone tz("Asia/Shanghai");
    const QDateTime t(QDate(2024, 5, 1), QTime(6, 0, 0), Qt::UTC);
    // The file is reduced to its base name, so "a/b/Log.cpp" becomes "Log" and a bare "RestApi"
    // stays. The flag has to be exactly one level bit: 3 has two bits set, matches no level and
    // prints "Default".
    const struct {
        int flag;
        const char* file;
        const char* function;
        const char* expected;
    } cases[] = {
        {2, "/src/app/data/RestApi.cpp", "request", "2024-05-01 14:00:00 +0800 | Warning | RestApi | 42行: request | timeout"},
        {1, "RestApi", "request", "2024-05-01 14:00:00 +0800 | Error | RestApi | 42行: request | timeout"},
        {4, "a/b/Log.cpp", "", "2024-05-01 14:00:00 +0800 | Info | Log | 42行: NoFuncMsg | timeout"},
        {8, "x.cpp", "f", "2024-05-01 14:00:00 +0800 | Debug | x | 42行: f | timeout"},
        {16, "x.cpp", "f", "2024-05-01 14:00:00 +0800 | Verbose | x | 42行: f | timeout"},
        {3, "x.cpp", "f", "2024-05-01 14:00:00 +0800 | Default | x | 42行: f | timeout"},
    };
    for (const auto& c : cases) {
        LogLine line{t, c.flag, QString::fromUtf8(c.file), QString::fromUtf8(c.function), 42, QStringLiteral("timeout")};
        EXPECT_EQ(MBLogFormater::formatLogMessage(line), QString::fromUtf8(c.expected)) << c.flag;
    }
}

TEST(MBLogFormater, ZoneWestOfUtcShowsEarlierTimeAndItsOffset)
{
    ScopedTimeZone tz("America/New_York");
    // Five hours back from 03:30 UTC crosses midnight, so the date changes to the 9th as well. The
    // line break in the message is kept, which means one log line can cover several lines of a
    // file.
    LogLine line{QDateTime(QDate(2024, 1, 10), QTime(3, 30, 0), Qt::UTC), 4, QStringLiteral("f.cpp"),
                 QStringLiteral("g"), 1, QStringLiteral("a\nb")};
    EXPECT_EQ(MBLogFormater::formatLogMessage(line),
              QStringLiteral("2024-01-09 22:30:00 -0500 | Info | f | 1行: g | a\nb"));
}

TEST(MBLogFormater, TimeAndOffsetFollowTheZoneAcrossItsChanges)
{
    // What the zone itself says, asked for every line.
    auto expected = [](qint64 ms) {
        // Works out the offset afresh for each instant, so it can expose a formatter that carries
        // an offset from one line over to the next.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toLocalTime();
        // The sign is printed separately, so the hours and minutes are split from the absolute
        // value: -18000 seconds are 300 minutes, shown as -0500. Seconds are dropped, so an offset
        // of 3630 seconds shows as +0100.
        const int minutes = std::abs(local.offsetFromUtc()) / 60;
        return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
               QString::asprintf(" %c%02d%02d", local.offsetFromUtc() < 0 ? '-' : '+', minutes / 60, minutes % 60);
    };
    auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
    };
    const struct {
        const char* tz;
        // The order is part of the test. Berlin goes from 01:00:30 UTC back to 00:59:30, across
        // the change, so an offset kept from the line before would be an hour off.
        std::vector<qint64> instants; // in the order the lines are written
    } cases[] = {
        // Summer time starts at 01:00 UTC and ends at 01:00 UTC.
        {"Europe/Berlin",
         {utc(2024, 3, 31, 0, 59, 0, 0), utc(2024, 3, 31, 0, 59, 59, 999), utc(2024, 3, 31, 1, 0, 0, 0),
          utc(2024, 3, 31, 1, 0, 30, 0), utc(2024, 3, 31, 0, 59, 30, 0), utc(2024, 10, 27, 0, 59, 59, 999),
          utc(2024, 10, 27, 1, 0, 0, 0), utc(2024, 10, 27, 1, 59, 59, 0)}},
        {"America/New_York", {utc(2024, 11, 3, 5, 59, 59, 500), utc(2024, 11, 3, 6, 0, 0, 0)}},
        {"Asia/Kolkata", {utc(2024, 5, 1, 18, 29, 59, 0), utc(2024, 5, 1, 18, 30, 0, 0)}},
        // A change at 23:59:30 UTC, inside a minute: its first half has one
        // offset, its second half the other.
        {"AAA-0:00:30BBB-1:00:30,J60/0,J300/0",
         {utc(2023, 2, 28, 23, 59, 0, 0), utc(2023, 2, 28, 23, 59, 29, 999), utc(2023, 2, 28, 23, 59, 30, 0),
          utc(2023, 2, 28, 23, 59, 59, 0), utc(2023, 2, 28, 23, 59, 10, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTimeZone tz(c.tz);
        for (qint64 ms : c.instants) {
            const LogLine line{QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()), 4, QStringLiteral("f.cpp"),
                               QStringLiteral("g"), 1, QStringLiteral("m")};
            EXPECT_EQ(MBLogFormater::formatLogMessage(line).toStdString(),
                      (expected(ms) + QStringLiteral(" | Info | f | 1行: g | m")).toStdString())
                << ms;
        }
    }
}

// Compares the text with Qt's for the same milliseconds, always in UTC, so the zone of the machine
// plays no part.
TEST(WallTimeText, SameTextAsQtOverTheCalendar)
{
    // Negative instants have to round down: -1 is 1969-12-31 23:59:59.999, which a division
    // rounding towards zero would miss. 4107542399999 is the last millisecond of February 2100, a
    // year without a leap day. The other dates lie at or beyond the ends of the four-digit years.
    std::vector<qint64> instants = {0, -1, 999, -86400000, 951782400000 /* 2000-02-29 */, 4107542399999,
                                    QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch(),
                                    QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()).toMSecsSinceEpoch(),
                                    QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch(),
                                    QDateTime(QDate(-1, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()).toMSecsSinceEpoch()};
    // Every day from 1896 to 2104 (1900 and 2100 are no leap years, 2000 is),
    // every 37th from 1600 to 2400, at a time that moves through the day.
    auto days = [&instants](int fromYear, int toYear, int step) {
        const qint64 first = QDateTime(QDate(fromYear, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        // Counting 366 days for each year runs a little past the end year instead of stopping
        // short of it. The added time differs from day to day: day 1 is checked at 02:11:59.001.
        for (qint64 day = 0; day < (toYear - fromYear) * 366; day += step)
            instants.push_back(first + day * 86400000 + (day * 7919 * 1000 + day % 1000) % 86400000);
    };
    days(1896, 2104, 1);
    days(1600, 2400, 37);
    for (qint64 ms : instants) {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        // ASSERT ends the test at the first mismatch; with tens of thousands of instants, one
        // error could otherwise fill the output.
        ASSERT_EQ(rt::wallTimeText(ms, false), t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) << ms;
        ASSERT_EQ(rt::wallTimeText(ms, true), t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))) << ms;
    }
}

TEST(SystemLogSocketCheck, ASocketThatAppearsIsFoundWithinTheInterval)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The check has to find datagram and stream sockets alike, so the whole sequence runs once for
    // each.
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        SCOPED_TRACE(type);
        const std::string path = QFile::encodeName(dir.path()).toStdString() + "/log" + std::to_string(type);
        SystemLogSocketCheck check(path);
        // The test passes the time in with each call, so the interval is crossed without waiting.
        const rt::SteadyTime t0{};
        EXPECT_FALSE(check.reachable(t0));

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the last byte is never written, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const int fd = ::socket(AF_UNIX, type, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        // Connecting to a stream socket is refused until it listens; a datagram socket is ready
        // once it is bound.
        if (type == SOCK_STREAM)
            ASSERT_EQ(::listen(fd, 1), 0);
        // Not asked again before the interval is over; then found.
        EXPECT_FALSE(check.reachable(t0 + SystemLogSocketCheck::kInterval - std::chrono::milliseconds(1)));
        // The end of the interval is inclusive: exactly kInterval after the first check, the
        // socket is looked for again.
        EXPECT_TRUE(check.reachable(t0 + SystemLogSocketCheck::kInterval));
        EXPECT_TRUE(check.reachable(t0 + SystemLogSocketCheck::kInterval + std::chrono::seconds(1)));

        // A socket that goes away is noticed the same way.
        ::close(fd);
        ::unlink(path.c_str());
        // The interval counts from the last real look, at t0 + kInterval, and not from the later
        // call that was answered from memory. So the old answer holds until just before t0 + 2 *
        // kInterval.
        EXPECT_TRUE(check.reachable(t0 + SystemLogSocketCheck::kInterval * 2 - std::chrono::milliseconds(1)));
        EXPECT_FALSE(check.reachable(t0 + SystemLogSocketCheck::kInterval * 2));
    }
}

TEST(Log, OnlyWarningsAndErrorsAmongLevelsMakeEventRecords)
{
    Records records;
    testsupport::LogLines lines;
    logInfo(QStringLiteral("i"));
    logDebug(QStringLiteral("d"));
    EXPECT_TRUE(records.items.empty());
    // The two lines prove that both calls were logged, so the empty record list is not just the
    // effect of a disabled level.
    EXPECT_EQ(lines.entries().size(), 2u);

    logWarning(QStringLiteral("w"));
    logError(QStringLiteral("e"));
    ASSERT_EQ(records.items.size(), 2u);
    EXPECT_EQ(records.items[0].first, 4);
    EXPECT_EQ(records.items[0].second["level"], "warn");
    EXPECT_EQ(records.items[0].second["message"], "w");
    // A record keeps the extension of the file name, while a local line shows only "LogTest". The
    // line number is sent as a string.
    EXPECT_EQ(records.items[0].second["file"], "LogTest.cpp");
    EXPECT_EQ(records.items[0].second["function"], "TestBody");
    EXPECT_TRUE(records.items[0].second["line"].is_string());
    EXPECT_EQ(records.items[1].second["level"], "error");
}

TEST(Log, ProcessAndActionRecordsCarryTheirTags)
{
    Records records;
    testsupport::LogLines lines;
    logProcess(QStringLiteral("joined"), LogProcessType::meeting);
    logAction(QStringLiteral("pressed"), LogEventType::click);
    EXPECT_TRUE(lines.empty()); // no local line for these
    ASSERT_EQ(records.items.size(), 2u);
    // Process records share type 4 with warnings and keep their tag in "processTag"; action
    // records have type 2 and keep theirs in "type".
    EXPECT_EQ(records.items[0].first, 4);
    EXPECT_EQ(records.items[0].second["processTag"], "meeting");
    EXPECT_EQ(records.items[1].first, 2);
    EXPECT_EQ(records.items[1].second["type"], "click");
}

TEST(Log, DisabledLevelsWriteNoLineButErrorsStillRecord)
{
    Records records;
    testsupport::LogLines lines;
    // The level is a mask and not a threshold: with only the warning bit set, the more severe
    // error writes no line. Its record is made all the same, so the test ends with one line but
    // two records.
    Log::setLogLevel(Log::warning);
    logInfo(QStringLiteral("i"));
    logError(QStringLiteral("e"));
    logWarning(QStringLiteral("w"));
    // Reset before the first ASSERT, since a failing one leaves the test at once and later tests
    // would run with the narrow mask.
    Log::setLogLevel(Log::allLevels);
    const auto entries = lines.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, Log::warning);
    EXPECT_EQ(records.items.size(), 2u);
}

TEST(Log, ErrorLinesAreOnDiskWhenTheCallReturns)
{
    Log::setup();
    logError(QStringLiteral("written-at-once-7731"));
    QDir dir(Log::directory());
    bool found = false;
    // All matching files are searched, because the directory may hold several and the line may be
    // in any of them. No flush comes before this: an error has to be on disk when logError()
    // returns.
    for (const auto& name : dir.entryList({QStringLiteral("ZuvanorTouch *.log")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        found = found || f.readAll().contains("written-at-once-7731");
    }
    EXPECT_TRUE(found);
    logInfo(QStringLiteral("queued-line-8842"));
    // An info line gets no such treatment and may still be queued, so the flush has to come before
    // the files are read.
    Log::flush();
    found = false;
    for (const auto& name : dir.entryList({QStringLiteral("ZuvanorTouch *.log")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        found = found || f.readAll().contains("| Info | LogTest | ");
    }
    EXPECT_TRUE(found);
}

TEST(Log, FilesArePrivateAndQtMessagesBecomeLines)
{
    Log::setup();
    Log::addPlainFileLogger();
    std::vector<std::pair<int, QString>> seen;
    // The callback writes to a local vector, so it is disposed of right after the two Qt messages.
    // This also keeps the count at two when the test logs again below.
    auto handle = Log::observeLines([&](int flag, const QString& line) { seen.emplace_back(flag, line); });
    qWarning("qt-warning-6631");
    qCritical("qt-critical-6632");
    handle.dispose();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, Log::warning);
    EXPECT_TRUE(seen[0].second.contains(QStringLiteral("qt-warning-6631")));
    EXPECT_EQ(seen[1].first, Log::error);

    // Writes and flushes one more line so that there are files to look at before their modes are
    // read.
    logError(QStringLiteral("mode-check"));
    Log::flush();
    // Returns only the permission bits, or -1 if the path cannot be read, which equals no expected
    // mode and so fails the check.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // Logs are for their owner alone: 0700 lets nobody else list the directory, and 0600 lets
    // nobody else read a file.
    EXPECT_EQ(mode(Log::directory()), 0700);
    const auto files = QDir(Log::directory()).entryInfoList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const auto& f : files)
        EXPECT_EQ(mode(f.filePath()), 0600) << f.fileName().toStdString();
}

TEST(Log, SystemLogGetsTheFormattedLinesOnce)
{
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> written;
    // Lines may be written from another thread, hence the lock. The earlier writer is kept because
    // this one refers to locals and must not stay installed after the test.
    const auto previous = SystemLogSink::setWriter([&](int priority, const std::string& line) {
        std::lock_guard lock(mutex);
        written.emplace_back(priority, line);
    });
    Log::setup();
    Log::addPlainFileLogger(); // a second file logger adds no second system-log line
    logError(QStringLiteral("system-log-error-5521"));
    logInfo(QStringLiteral("system-log-info-5522"));
    // The flush comes before the writer is put back, so that queued lines still reach this one.
    // After both steps the vector is read without the lock.
    Log::flush();
    SystemLogSink::setWriter(previous);

    const struct {
        const char* message;
        int priority;
        const char* level;
    } cases[] = {{"system-log-error-5521", LOG_ERR, " | Error | LogTest | "},
                 {"system-log-info-5522", LOG_INFO, " | Info | LogTest | "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::pair<int, std::string>> found;
        // Other lines may arrive meanwhile, so only those with the row's message are counted. Two
        // hits would mean that the second file logger had added a system log line of its own.
        for (const auto& w : written)
            if (w.second.find(c.message) != std::string::npos)
                found.push_back(w);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].first, c.priority);
        const std::string& line = found[0].second;
        EXPECT_NE(line.find(c.level), std::string::npos) << line;
        EXPECT_NE(line.find("行: TestBody | "), std::string::npos) << line;
        // Compares a tail as long as the message, so even one newline after it would shift the
        // text and fail.
        EXPECT_EQ(line.substr(line.size() - std::strlen(c.message)), c.message) << "no line end";
    }
}

TEST(Log, ConsoleLevelFromItsName)
{
    // Each name includes the more severe levels: "info" is error, warning and info. Names are
    // trimmed and their case is ignored, so " Debug\n" counts as "debug". An empty or unknown name
    // gives the warning mask, and only "none" gives 0.
    const int warnings = Log::error | Log::warning;
    const int debug = warnings | Log::info | Log::debug;
    const struct {
        const char* name;
        int mask;
    } cases[] = {{"", warnings},          {"warning", warnings}, {"bogus", warnings},     {"none", 0},
                 {"error", Log::error},   {"info", warnings | Log::info}, {"debug", debug}, {" Debug\n", debug},
                 {"DEBUG", debug},        {"verbose", Log::allLevels}};
    for (const auto& c : cases)
        EXPECT_EQ(Log::consoleLevelNamed(QString::fromUtf8(c.name)), c.mask) << '"' << c.name << '"';
}

TEST(Log, ConsoleShowsOnlyItsLevelsWhileTheFilesKeepEvery)
{
    Log::setup();
    const int before = Log::consoleLevel();
    const struct {
        const char* level;
        bool debug, info, warning, error;
    } cases[] = {{"warning", false, false, true, true},
                 {"debug", true, true, true, true},
                 {"error", false, false, false, true},
                 {"none", false, false, false, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Log::setConsoleLevel(Log::consoleLevelNamed(QString::fromLatin1(c.level)));
        // Each round has a tag of its own, such as "console-2-", so text from an earlier round
        // cannot pass for output of this one.
        const QString tag = QStringLiteral("console-%1-").arg(++n);
        testsupport::LogLines lines;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Goes to standard output and shows only when the debug level is on; the four log calls
        // after it go to standard error.
        Log::console(tag + QStringLiteral("trace"));
        logDebug(tag + QStringLiteral("debug"));
        logInfo(tag + QStringLiteral("info"));
        logWarning(tag + QStringLiteral("warning"));
        logError(tag + QStringLiteral("error"));
        // Queued output has to be written while the capture still runs, or the strings below would
        // miss it.
        Log::flush();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        const auto shows = [&](const std::string& text, const char* what) {
            return text.find((tag + QLatin1String(what)).toStdString()) != std::string::npos;
        };
        EXPECT_EQ(shows(out, "trace"), c.debug) << out;
        EXPECT_EQ(shows(err, "debug"), c.debug) << err;
        EXPECT_EQ(shows(err, "info"), c.info) << err;
        EXPECT_EQ(shows(err, "warning"), c.warning) << err;
        EXPECT_EQ(shows(err, "error"), c.error) << err;
        EXPECT_FALSE(shows(err, "trace")) << "a console line is no line of the log";
        // The log itself still gets every level, and never a console line.
        EXPECT_EQ(lines.containing(tag).size(), 4);
    }
    Log::setConsoleLevel(before);
}

TEST(LogRedaction, SecretsNeverReachARecord)
{
    // The nested object and the list inside it check that redaction goes down through both kinds
    // of container.
    const json in = {{"password", "p"},     {"psw", "p"},       {"pwd", "p"},        {"apPwd", "p"},
                     {"credential", "c"},   {"token", "t"},     {"identityToken", "t"}, {"vwt", "v"},
                     {"sessionkey", "s"},   {"openid", "o"},    {"authCode", "a"},   {"code", "123456"},
                     {"status", 0},         {"message", "ok"},  {"nested", {{"pwd", "x"}, {"list", {{{"token", "y"}}}}}},
                     {"absent", nullptr}};
    const json out = LogRedaction::redacted(in);
    for (const char* key : {"password", "psw", "pwd", "apPwd", "credential", "token", "identityToken", "vwt",
                            "sessionkey", "openid", "authCode", "code"})
        EXPECT_EQ(out[key], "***") << key;
    EXPECT_EQ(out["status"], 0);
    EXPECT_EQ(out["message"], "ok");
    EXPECT_EQ(out["nested"]["pwd"], "***");
    EXPECT_EQ(out["nested"]["list"][0]["token"], "***");

    // Password and token fields by the ending of their names, in any letter case.
    const json named = {{"joinPsw", "j"},   {"hostPsw", "h"},     {"roomPwd", "r"},   {"newPassword", "n"},
                        {"accessToken", "a"}, {"AuthToken", "t"}, {"PSW", "p"},       {"roomId", "1001"},
                        {"tokens", 2},        {"pswHint", "shown"}};
    const json redactedNamed = LogRedaction::redacted(named);
    for (const char* key : {"joinPsw", "hostPsw", "roomPwd", "newPassword", "accessToken", "AuthToken", "PSW"})
        EXPECT_EQ(redactedNamed[key], "***") << key;
    EXPECT_EQ(redactedNamed["roomId"], "1001");
    EXPECT_EQ(redactedNamed["tokens"], 2);
    EXPECT_EQ(redactedNamed["pswHint"], "shown");

    // In replies "code" is a status and stays readable; a number always does.
    EXPECT_EQ(LogRedaction::redacted(json{{"code", "200"}}, false)["code"], "200");
    EXPECT_EQ(LogRedaction::redacted(json{{"code", 200}})["code"], 200);
}

TEST(LogRedaction, NamesMatchWhateverTheirCaseAndSeparators)
{
    // These spellings differ only in case, "-" and "_": "session_key" and "Session-Key" count as
    // "sessionKey". Each is checked through isSecretKey() and through redacted(), so the two
    // cannot drift apart.
    const char* secret[] = {"unionid",   "UnionId",      "openId",       "OPENID",       "sessionKey",  "session_key",
                            "Session-Key", "authcode",   "auth_code",    "smsCode",      "SMS_CODE",    "cookie",
                            "Cookie",    "set-cookie",   "Set-Cookie",   "authorization", "Authorization", "pass",
                            "PASS",      "passwd",       "Passwd",       "secret",       "client_secret", "apiKey",
                            "api_key",   "API-KEY",      "Vwt",          "identity_token", "new-password", "room_pwd"};
    for (const char* key : secret) {
        EXPECT_TRUE(LogRedaction::isSecretKey(key)) << key;
        EXPECT_EQ(LogRedaction::redacted(json{{key, "x"}})[key], "***") << key;
    }
    // Near misses: "passage" begins with "pass" and "sessionId" shares half its name with
    // "sessionKey". A plain search for the words would hide harmless fields.
    for (const char* key : {"roomId", "passage", "keyword", "sessionId", "unionName", "cookies_enabled", "status"})
        EXPECT_FALSE(LogRedaction::isSecretKey(key)) << key;
    // "Code" in any case is the status of a reply, the verification code of a request.
    EXPECT_EQ(LogRedaction::redacted(json{{"Code", "200"}}, false)["Code"], "200");
    EXPECT_EQ(LogRedaction::redacted(json{{"CODE", "123456"}}, true)["CODE"], "***");
}

TEST(LogRedaction, TextStopsAtItsLimitAndStaysRedacted)
{
    json big = json::array();
    // Each entry takes over 30 bytes of text, so the list goes far beyond 8192 and the limit falls
    // inside it.
    for (int i = 0; i < 20000; ++i)
        big.push_back(json{{"name", "contact " + std::to_string(i)}, {"psw", "hunter2"}});
    bool truncated = false;
    const std::string text = LogRedaction::redactedText(json{{"list", big}}, false, 8192, &truncated);
    EXPECT_TRUE(truncated);
    // The cut is made at exactly the limit, wherever that falls, so a truncated text need not be
    // valid JSON.
    EXPECT_EQ(text.size(), 8192u);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("\"psw\":\"***\""), std::string::npos);

    // The flag is still true from the call before, so this also checks that it is set back to
    // false. Parsing the result keeps the comparison free of key order and spacing.
    const std::string small = LogRedaction::redactedText(json{{"a", 1}, {"token", "t"}}, true, 8192, &truncated);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(json::parse(small), (json{{"a", 1}, {"token", "***"}}));
}

TEST(LogRedaction, LevelFunctionRecordsAreRedactedToo)
{
    Records records;
    // The observer has to receive the record already redacted, here with the secret one level down
    // in "extInfo".
    LogManagerHelper::reportEvent(json{{"pageName", "Login"}, {"extInfo", {{"psw", "hunter2"}}}});
    ASSERT_EQ(records.items.size(), 1u);
    EXPECT_EQ(records.items[0].second["extInfo"]["psw"], "***");
}

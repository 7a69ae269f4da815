/*
 * Calls LibsManager::setupLibs one or more times in the test process, each call standing for an
 * application start, and checks what it leaves behind: the crash report file, settings, database
 * rows, log configuration, file modes and event records. Crashes come from a helper process that
 * dies of a signal; the fixture's CrashReporter uses the default folder and shows whether a report
 * is still pending. Settings, database and other shared objects outlive a single test, so tests
 * that depend on a stored version or address first call setupLibs and then set their own values.
 */
#include "shell/LibsManager.h"

#include "core/CrashReporter.h"
#include "core/ImageCache.h"
#include "core/ImageLoader.h"
#include "core/Language.h"
#include "core/Log.h"
#include "core/LogManagerHelper.h"
#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "data/DBProvider.h"
#include "data/DeviceIDManager.h"
#include "l10n/Localizer.h"

#include "NorvexLogger/LogManager.h"
#include "support/ChildProcess.h"

#include "AppInfo.h"
#include "support/BuildTree.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>

using nlohmann::json;

namespace {

const char* const kTables[] = {"UserItem", "ContactItem", "CallRecord", "LoginRecord", "HistoryMeetingItem"};
const QByteArray kSeparator = LibsManager::reportSeparator;

// Counts over a separate read-only connection, so the result is what has reached the database
// file. A table name cannot be a bound parameter, hence the concatenation with names from kTables.
int rowCount(const char* table)
{
    SQLite::Database raw(DBProvider::shared().path().toStdString(), SQLite::OPEN_READONLY);
    return raw.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
}

// Rows another test (or an earlier round) left would be counted here.
void clearTables()
{
    // Opened without the create flag: a missing file throws instead of leaving a new, empty
    // database.
    SQLite::Database raw(DBProvider::shared().path().toStdString(), SQLite::OPEN_READWRITE);
    for (const char* table : kTables)
        raw.exec(std::string("DELETE FROM ") + table);
}

// One row in each of the five tables, for the current server and user.
void seedTables()
{
    // Clearing first makes the count exactly one per table. The login and meeting rows take the
    // value Settings::currentService() has at this moment, so both callers set the server address
    // beforehand.
    clearTables();
    auto& db = DBProvider::shared();
    Settings::setOwnNumber(QStringLiteral("1001"));
    UserItem user;
    user.qpNum = QStringLiteral("1001");
    user.myself = QStringLiteral("1");
    user.nickName = QStringLiteral("Tom");
    db.insertUser(user);
    ContactItem contact;
    contact.num = QStringLiteral("2002");
    contact.name = QStringLiteral("Ann");
    db.insertContacts({contact});
    saveRoomRecord(QStringLiteral("90001"), QStringLiteral("Weekly"), db);
    LoginRecord login;
    login.phone = QStringLiteral("13800000000");
    login.service = Settings::currentService();
    db.insertLoginRecord(login);
    HistoryMeetingItem meeting;
    meeting.sessionId = QStringLiteral("s1");
    meeting.roomId = QStringLiteral("90001");
    meeting.qpNumber = QStringLiteral("1001");
    meeting.service = Settings::currentService();
    db.insertOrReplace({meeting});
}

QByteArray readReportFile()
{
    QFile file(LibsManager::reportFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every event record written while it lives.
struct Records {
    // Declared before `handle`, so the vector exists when the observer is registered; the
    // destructor ends the observation before the vector goes. The callback holds `this`, so an
    // object must stay where it was built.
    std::vector<std::pair<int, json>> items;
    rx::Disposable handle =
        LogManagerHelper::observeRecords([this](int type, const json& r) { items.emplace_back(type, r); });
    ~Records() { handle.dispose(); }

    // Position of the first record of `type` with `key` equal to `value`, or -1.
    int find(int type, const char* key, const std::string& value) const
    {
        // A record without the key compares as an empty string. The result indexes `items`, so two
        // results can be compared to tell which record came first.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].first == type && items[i].second.value(key, std::string()) == value)
                return int(i);
        return -1;
    }
};

class LibsManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, so the tests can use `reporter` without a
        // null check.
        reporter = CrashReporter::create(CrashReporter::defaultDirectory());
        ASSERT_TRUE(reporter);
        reporter->purgePendingReport();
        removeReportFile();
    }
    void TearDown() override { removeReportFile(); }

    // One test puts a folder at this path, which QFile::remove would not delete; hence the two
    // branches.
    static void removeReportFile()
    {
        const QString path = LibsManager::reportFilePath();
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    // Runs the crash helper with the default report folder; true when it died of `signal`.
    static bool crashChild(const char* kind, int signal)
    {
        // The crash happens in a child process, so the test survives it. False covers a failed
        // start, a timeout, a normal exit and death by another signal.
        testsupport::ChildProcess child;
        if (!child.start(testsupport::builtFile(CRASH_CHILD_PATH), {QString::fromLatin1(kind)}))
            return false;
        int status = 0;
        return child.waitForExit(20000, &status) && WIFSIGNALED(status) && WTERMSIG(status) == signal;
    }

    std::unique_ptr<CrashReporter> reporter;
};

} // namespace

TEST_F(LibsManagerTest, EachCrashIsAppendedBehindItsSeparatorAtTheNextStart)
{
    ASSERT_TRUE(crashChild("segv", SIGSEGV));
    ASSERT_TRUE(reporter->hasPendingReport());
    LibsManager::shared().setupLibs();
    EXPECT_FALSE(reporter->hasPendingReport());
    const QByteArray first = readReportFile();
    ASSERT_TRUE(first.startsWith(kSeparator)) << first.toStdString();
    EXPECT_EQ(first.count(kSeparator), 1);
    EXPECT_TRUE(first.contains("SIGSEGV"));
    EXPECT_TRUE(first.contains("crashBySegmentationFault"));

    ASSERT_TRUE(crashChild("abort", SIGABRT));
    LibsManager::shared().setupLibs();
    EXPECT_FALSE(reporter->hasPendingReport());
    const QByteArray both = readReportFile();
    ASSERT_TRUE(both.startsWith(first));
    // What lies behind the first text is the second report: if the first took 500 bytes, this
    // starts at offset 500. The check above has shown that those bytes are unchanged.
    const QByteArray second = both.mid(first.size());
    EXPECT_TRUE(second.startsWith(kSeparator));
    EXPECT_TRUE(second.contains("SIGABRT"));
    EXPECT_TRUE(second.contains("crashByAbort"));

    // A start without a crash adds nothing.
    LibsManager::shared().setupLibs();
    EXPECT_EQ(readReportFile(), both);
}

TEST_F(LibsManagerTest, CrashesOfSeveralRunsAreAllCollectedAtTheNextStart)
{
    ASSERT_TRUE(crashChild("segv", SIGSEGV));
    ASSERT_TRUE(crashChild("abort", SIGABRT));
    // Two pending reports show that the second crash did not replace the first.
    ASSERT_EQ(reporter->pendingReports().size(), 2);
    LibsManager::shared().setupLibs();
    EXPECT_FALSE(reporter->hasPendingReport());
    const QByteArray text = readReportFile();
    EXPECT_EQ(text.count(kSeparator), 2);
    EXPECT_TRUE(text.contains("crashBySegmentationFault"));
    EXPECT_TRUE(text.contains("crashByAbort"));
    // A missing text would give -1 and could pass as the smaller position; the two checks above
    // rule that out.
    EXPECT_LT(text.indexOf("crashBySegmentationFault"), text.indexOf("crashByAbort")); // oldest first
}

TEST_F(LibsManagerTest, AReportFileThatCannotBeOpenedKeepsTheReportPending)
{
    // A folder cannot be opened for writing, so the report has nowhere to go and must stay pending
    // until a later start can store it.
    ASSERT_TRUE(QDir().mkpath(LibsManager::reportFilePath())); // a folder in its place
    ASSERT_TRUE(crashChild("segv", SIGSEGV));
    LibsManager::shared().setupLibs();
    EXPECT_TRUE(reporter->hasPendingReport());

    removeReportFile();
    LibsManager::shared().setupLibs();
    EXPECT_FALSE(reporter->hasPendingReport());
    const QByteArray text = readReportFile();
    EXPECT_TRUE(text.startsWith(kSeparator));
    EXPECT_TRUE(text.contains("crashBySegmentationFault"));
}

TEST_F(LibsManagerTest, AnUnreadablePendingReportIsDropped)
{
    // Stands in for a damaged report. It has to leave the pending state without creating a report
    // file, which the fixture removed beforehand.
    QFile pending(reporter->pendingReportPath());
    ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
    pending.write("half a report");
    pending.close();
    LibsManager::shared().setupLibs();
    EXPECT_FALSE(reporter->hasPendingReport());
    EXPECT_FALSE(QFileInfo::exists(LibsManager::reportFilePath()));
}

TEST_F(LibsManagerTest, FirstLaunchOfANewVersionResetsAddressLanguageAndTables)
{
    LibsManager::shared().setupLibs();
    Settings::setServerUrl(QStringLiteral("203.0.113.5"));
    Settings::setServerPort(QStringLiteral("6000"));
    seedTables();
    // Without this, tables that were empty from the beginning would pass the zero count below.
    for (const char* table : kTables)
        ASSERT_EQ(rowCount(table), 1) << table;
    l10n::Localizer::shared().setLanguage(QStringLiteral("xx"));
    // The stored version is made to differ just before the second start, which is what turns that
    // start into a first launch.
    UserDefaults::set(QString::fromLatin1(Settings::kAppVersion), QStringLiteral("0.0.1"));

    // Created after the preparing call, so the records hold the second start alone.
    Records records;
    LibsManager::shared().setupLibs();

    // Kept with the version in one write, as the real-time client's set-up
    // would leave them: the default host, the port kept.
    EXPECT_EQ(Settings::serverUrl(), Settings::defaultServerHost());
    EXPECT_EQ(Settings::serverPort(), QStringLiteral("6000"));
    EXPECT_EQ(UserDefaults::string(QString::fromLatin1(l10n::Localizer::languageSettingKey)),
              systemLanguageToAppLanguage());
    for (const char* table : kTables)
        EXPECT_EQ(rowCount(table), 0) << table;
    const QString language = systemLanguageToAppLanguage();
    EXPECT_EQ(l10n::Localizer::shared().language(), language);
    EXPECT_EQ(UserDefaults::string(QString::fromLatin1(Settings::kAppVersion)), QStringLiteral(ZT_APP_VERSION));

    const int reset = records.find(LogManagerHelper::httpEventType, "message",
                                   (QStringLiteral("首次加载 设置系统语言：") + language).toStdString());
    ASSERT_GE(reset, 0);
    EXPECT_EQ(records.items[reset].second.value("processTag", std::string()), "other");
    const int start = records.find(LogManagerHelper::appEventType, "action", "App_Start");
    // The reset must be recorded before the start event. As `reset` is at least 0 here, a missing
    // start event (-1) fails too.
    EXPECT_GT(start, reset);
}

TEST_F(LibsManagerTest, NoCoreFileAndEverythingCreatedIsPrivate)
{
    LibsManager::shared().setupLibs();
    // Writes a log line and a setting before the modes are read, and flushes so that the line is
    // on disk.
    logError(QStringLiteral("private-check"));
    Log::flush();
    Settings::setServerPort(QStringLiteral("6000"));

    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);

    // The mask keeps the nine permission bits: 0100600 becomes 0600. A path that cannot be
    // examined gives -1, which matches no expected mode.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const struct {
        QString path;
        int mode;
    } expected[] = {
        {Log::directory(), 0700},
        {norvex::LogManager::defaultLogDirectory(), 0700},
        {DBProvider::shared().path(), 0600},
        {UserDefaults::filePath(), 0600},
    };
    for (const auto& e : expected)
        EXPECT_EQ(mode(e.path), e.mode) << e.path.toStdString();
    for (const QString& dir : {Log::directory(), norvex::LogManager::defaultLogDirectory()}) {
        const auto files = QDir(dir).entryInfoList(QDir::Files);
        // An empty folder would pass the loop below without a single check.
        EXPECT_FALSE(files.isEmpty()) << dir.toStdString();
        for (const auto& f : files)
            EXPECT_EQ(mode(f.filePath()), 0600) << f.filePath().toStdString();
    }
    // A file made later anywhere by the program is private too.
    QFile later(QDir::home().filePath(QStringLiteral("later.txt")));
    ASSERT_TRUE(later.open(QIODevice::WriteOnly));
    later.close();
    // Qt asks for 0666 when it creates a file, so 0600 shows that the process's umask removes the
    // group and other bits.
    EXPECT_EQ(mode(later.fileName()), 0600);
}

TEST_F(LibsManagerTest, AnUnchangedVersionKeepsAddressAndTables)
{
    // Brings the stored version up to date, so the second call finds no change and must leave the
    // values set in between alone.
    LibsManager::shared().setupLibs();
    Settings::setServerUrl(QStringLiteral("203.0.113.5"));
    Settings::setServerPort(QStringLiteral("6000"));
    seedTables();

    Records records;
    LibsManager::shared().setupLibs();

    EXPECT_EQ(Settings::serverUrl(), QStringLiteral("203.0.113.5"));
    for (const char* table : kTables)
        EXPECT_EQ(rowCount(table), 1) << table;
    for (const auto& [type, record] : records.items)
        EXPECT_EQ(record.value("message", std::string()).find("首次加载"), std::string::npos) << record.dump();
    EXPECT_GE(records.find(LogManagerHelper::appEventType, "action", "App_Start"), 0);
}

TEST_F(LibsManagerTest, PreparesTheLogsImageCacheAndStartEvent)
{
    // Observing has to begin before the call, because the start event is recorded during it.
    Records records;
    LibsManager::shared().setupLibs();

    const auto config = norvex::LogManager::sharedManager().config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->appId, QStringLiteral(ZT_APP_ID));
    EXPECT_EQ(config->deviceId, DeviceIDManager::deviceId());

    // 524288000 is 500 * 1024 * 1024.
    EXPECT_EQ(ImageCache::shared().memoryCostLimit(), 524288000);
    EXPECT_EQ(ImageCache::shared().diskExpiry(), std::chrono::hours(7 * 24));
    EXPECT_EQ(ImageLoader::shared().downloadTimeout(), std::chrono::seconds(15));

    const int start = records.find(LogManagerHelper::appEventType, "action", "App_Start");
    ASSERT_GE(start, 0);
    const json& record = records.items[start].second;
    EXPECT_EQ(record.value("pageName", std::string()), "Application");
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    const json expected = {
        {"deviceModel", name.machine},
        {"osVersion", DeviceIDManager::osVersion().toStdString()},
        {"appVersion", DeviceIDManager::appVersion().toStdString()},
        {"screenResolution", DeviceIDManager::screenResolution().toStdString()},
        {"deviceLanguage", l10n::Localizer::shared().language().toStdString()},
    };
    // The whole object is compared, so an extra or missing key fails as well; without extInfo the
    // value is null and differs.
    EXPECT_EQ(record.value("extInfo", json()), expected) << record.dump();
}

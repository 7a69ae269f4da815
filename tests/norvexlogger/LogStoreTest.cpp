#include "LoggerFixture.h"

#include "NorvexLogger/LogEvent.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

std::string markerText(int i) { return "marker-" + std::to_string(i) + std::string(60, 'x'); }

} // namespace

using LogStoreTest = LoggerFixture;

TEST_F(LogStoreTest, FilesAreCompressedEncryptedAndNeedTheirKey)
{
    manager_->initial(configWithKey(kKey));
    for (int i = 0; i < 20; ++i)
        log(2, {{"message", markerText(i)}});

    const QStringList files = filesOfDay(QStringLiteral("2024-05-17"));
    ASSERT_EQ(files.size(), 1);
    const QByteArray raw = readAll(files.first());
    EXPECT_FALSE(raw.contains("marker-")) << "text must not be stored in the clear";
    EXPECT_EQ(QFileInfo(files.first()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    const auto good = norvex::LogFileReader::readFile(files.first(), kKey, kKey);
    ASSERT_TRUE(good.ok()) << good.error.toStdString();
    ASSERT_EQ(good.records.size(), 20);
    EXPECT_LT(raw.size(), good.records.first().text->size() * 20) << "records are compressed";

    const auto wrongKey = norvex::LogFileReader::readFile(files.first(), "another key", kKey);
    EXPECT_FALSE(wrongKey.ok());
    EXPECT_TRUE(wrongKey.records.isEmpty());
    const auto wrongIv = norvex::LogFileReader::readFile(files.first(), kKey, "another iv");
    EXPECT_FALSE(wrongIv.ok());

    // Same key, same record, a second file: a fresh nonce makes other bytes.
    norvex::LogManager other(dir() + QStringLiteral("/other"));
    other.initial(configWithKey(kKey));
    manager_->initial(configWithKey(kKey));
    const norvex::LogEvent event(2, 1, QStringLiteral("net"), {{"same", 1}});
    manager_->logEvent(event);
    other.logEvent(event);
    const QString mine = filesOfDay(QStringLiteral("2024-05-17")).last();
    const QString theirs = norvex::LogFileReader::filesOfDay(other.logDirectory(), QStringLiteral("2024-05-17")).first();
    EXPECT_EQ(readAll(mine).size(), readAll(theirs).size());
    EXPECT_NE(readAll(mine), readAll(theirs));
}

TEST_F(LogStoreTest, FilesRollBySizeWithoutLosingRecords)
{
    struct Case {
        qint64 maxSize;
        int minFiles;
        int maxFiles;
    };
    const Case cases[] = {{0, 1, 1}, {1000, 3, 12}, {1, 30, 30}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxSize);
        // Every case on a day of its own.
        setNow(dayOne().addDays(++n));
        const QString day = dayOne().addDays(n).toOffsetFromUtc(8 * 3600).toString(QStringLiteral("yyyy-MM-dd"));
        manager_->initial(configWithKey(kKey, c.maxSize));
        for (int i = 0; i < 30; ++i)
            log(2, {{"message", markerText(i)}, {"i", i}});

        const QStringList files = filesOfDay(day);
        EXPECT_GE(files.size(), c.minFiles);
        EXPECT_LE(files.size(), c.maxFiles);
        if (c.maxSize > 1) {
            for (const QString& f : files)
                EXPECT_LE(QFileInfo(f).size(), c.maxSize) << f.toStdString();
        }
        const auto records = readDay(day, kKey);
        ASSERT_EQ(records.size(), 30);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(nlohmann::json::parse(records[i].text->toStdString()).at("event").at("i"), i);
    }
}

TEST_F(LogStoreTest, RecordsOfEverySizeReadBackAcrossFileRolls)
{
    // Text that does not compress, so that a block can be larger than its record.
    auto noise = [](std::size_t n, quint32 seed) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            text.push_back(char(0x21 + (seed >> 16) % 90));
        }
        return text;
    };
    // Around the size where the compressor changes its settings, and well above.
    const std::vector<std::string> texts = {
        "small",           noise(3900, 1),          noise(4200, 2),          std::string(4100, 'a'),
        noise(60000, 3),   std::string(300000, 'b'), markerText(1),         noise(4070, 4),
        "after the large", noise(200000, 5),        markerText(2)};
    manager_->initial(configWithKey(kKey, 100000));
    for (int round = 0; round < 3; ++round) {
        for (const auto& text : texts)
            log(2, {{"text", text}});
    }

    const QStringList files = filesOfDay(QStringLiteral("2024-05-17"));
    EXPECT_GE(files.size(), 6);
    for (const QString& f : files) {
        // Only a file holding one record may be over the limit.
        if (QFileInfo(f).size() > 100000) {
            EXPECT_EQ(norvex::LogFileReader::readFile(f, kKey, kKey).records.size(), 1) << f.toStdString();
        }
    }
    const auto records = readDay(QStringLiteral("2024-05-17"), kKey);
    ASSERT_EQ(records.size(), qsizetype(texts.size() * 3));
    for (qsizetype i = 0; i < records.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(records[i].text->toStdString()).at("event").at("text"), texts[i % texts.size()]) << i;
}

TEST_F(LogStoreTest, ANewDayStartsANewFile)
{
    manager_->initial(configWithKey(kKey));
    log(2, {{"day", 1}});
    setNow(dayOne().addSecs(14 * 3600)); // 00:00 the next day in UTC+8
    log(2, {{"day", 2}});

    EXPECT_EQ(readDay(QStringLiteral("2024-05-17"), kKey).size(), 1);
    EXPECT_EQ(readDay(QStringLiteral("2024-05-18"), kKey).size(), 1);
}

TEST_F(LogStoreTest, SecondInitialReKeysLaterRecords)
{
    const QByteArray otherKey = "fedcba9876543210fedcba9876543210";
    manager_->initial(configWithKey(kKey, 5'000'000));
    log(2, {{"written", "before"}});
    auto second = configWithKey(otherKey);
    second.serverUrl = QStringLiteral("https://logs.example:8989/up");
    manager_->initial(second);
    log(2, {{"written", "after"}});

    EXPECT_TRUE(manager_->isInitial());
    ASSERT_TRUE(manager_->config().has_value());
    EXPECT_EQ(manager_->config()->encryptionKey, otherKey);
    EXPECT_EQ(manager_->config()->serverUrl, second.serverUrl);

    const QStringList files = filesOfDay(QStringLiteral("2024-05-17"));
    ASSERT_EQ(files.size(), 2);
    const auto firstOld = norvex::LogFileReader::readFile(files[0], kKey, kKey);
    const auto secondNew = norvex::LogFileReader::readFile(files[1], otherKey, otherKey);
    ASSERT_TRUE(firstOld.ok());
    ASSERT_TRUE(secondNew.ok());
    EXPECT_TRUE(firstOld.records.first().text->contains("before"));
    EXPECT_TRUE(secondNew.records.first().text->contains("after"));
    EXPECT_FALSE(norvex::LogFileReader::readFile(files[0], otherKey, otherKey).ok());
    EXPECT_FALSE(norvex::LogFileReader::readFile(files[1], kKey, kKey).ok());
}

TEST_F(LogStoreTest, RecordsBeforeTheFirstInitialAreKept)
{
    EXPECT_FALSE(manager_->isInitial());
    EXPECT_FALSE(manager_->config().has_value());
    log(2, {{"order", 1}});
    log(2, {{"order", 2}});
    setNow(dayOne().addDays(1));
    log(2, {{"order", 3}});
    EXPECT_TRUE(allFiles().isEmpty());

    manager_->initial(configWithKey(kKey));
    log(2, {{"order", 4}});
    // Each record stays with the day it was logged on.
    const auto first = readDay(QStringLiteral("2024-05-17"), kKey);
    const auto second = readDay(QStringLiteral("2024-05-18"), kKey);
    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(second.size(), 2);
    const auto records = first + second;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(nlohmann::json::parse(records[i].text->toStdString()).at("event").at("order"), i + 1);
}

TEST_F(LogStoreTest, DamagedFilesGiveTheirGoodRecordsAndAnError)
{
    manager_->initial(configWithKey(kKey));
    for (int i = 0; i < 3; ++i)
        log(2, {{"i", i}});
    const QString path = filesOfDay(QStringLiteral("2024-05-17")).first();
    const QByteArray original = readAll(path);

    struct Case {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
        int goodRecords;
    };
    const Case cases[] = {
        {"cut in the last block", [](QByteArray d) { return d.left(d.size() - 5); }, 2},
        {"flipped byte in the last tag", [](QByteArray d) { d[d.size() - 1] = char(d[d.size() - 1] ^ 1); return d; }, 2},
        // A damaged block of sane length is skipped; the rest of the file is read.
        {"flipped byte in the first block", [](QByteArray d) { d[30] = char(d[30] ^ 0x40); return d; }, 2},
        {"huge block length", [](QByteArray d) { d[8] = char(0x7f); return d; }, 0},
        {"not a log file", [](QByteArray) { return QByteArray("{\"plain\": true}"); }, 0},
        {"empty", [](QByteArray) { return QByteArray(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, c.damage(original));
        const auto result = norvex::LogFileReader::readFile(path, kKey, kKey);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.records.size(), c.goodRecords);
    }

    // A store never appends to an existing file: a torn one stays as it is.
    writeAll(path, original.left(original.size() - 5));
    manager_->initial(configWithKey(kKey));
    log(2, {{"i", 3}});
    const QStringList files = filesOfDay(QStringLiteral("2024-05-17"));
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(norvex::LogFileReader::readFile(files[1], kKey, kKey).ok());
}

TEST_F(LogStoreTest, ConcurrentWritersAndReconfigurationLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 150;
    manager_->initial(configWithKey(kKey, 4000));
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i)
                log(2, {{"thread", t}, {"i", i}, {"message", markerText(i)}});
        });
    }
    for (int round = 0; round < 20; ++round)
        manager_->initial(configWithKey(kKey, round % 2 ? 0 : 2500));
    for (auto& w : writers)
        w.join();

    const auto records = readDay(QStringLiteral("2024-05-17"), kKey);
    ASSERT_EQ(records.size(), kThreads * kPerThread);
    std::vector<int> next(kThreads, 0);
    for (const auto& r : records) {
        const auto j = nlohmann::json::parse(r.text->toStdString()).at("event");
        const int t = j.at("thread");
        EXPECT_EQ(j.at("i"), next[t]) << "records of one thread stay in order";
        next[t] = int(j.at("i")) + 1;
    }
}

TEST_F(LogStoreTest, UnwritableFolderLosesRecordsUntilItIsWritableAgain)
{
    // A plain file where the folder should be.
    const QString blocked = dir() + QStringLiteral("/blocked");
    writeAll(blocked, "not a folder");
    norvex::LogManager manager(blocked + QStringLiteral("/logs"));
    manager.initial(configWithKey(kKey));
    for (int i = 0; i < 3; ++i)
        manager.logEvent(norvex::LogEvent(2, 1, QStringLiteral("net"), {{"lost", i}}));

    ASSERT_TRUE(QFile::remove(blocked));
    manager.logEvent(norvex::LogEvent(2, 1, QStringLiteral("net"), {{"kept", true}}));
    const QStringList files = norvex::LogFileReader::filesOfDay(manager.logDirectory(), QStringLiteral("2024-05-17"));
    ASSERT_EQ(files.size(), 1);
    const auto result = norvex::LogFileReader::readFile(files.first(), kKey, kKey);
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_TRUE(result.records.first().text->contains("kept"));
}

TEST_F(LogStoreTest, HostileFilesAreRefusedWithoutLargeAllocations)
{
    // Headers and lengths that promise more than the file holds.
    const QByteArray header = QByteArray("NVLG\x01\0\0\0", 8);
    auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    const QByteArray cases[] = {
        header + u32(0xffffffffu) + QByteArray(940, 'a'),
        header + u32(200u * 1024 * 1024) + QByteArray(28, 'a'),
        header + u32(900) + QByteArray(900 + 28, '\x5a'),
        header + u32(4) + QByteArray(32, '\0') + u32(0x7fffffffu),
    };
    for (const auto& data : cases) {
        const auto result = norvex::LogFileReader::readBytes(data, kKey, kKey);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.records.isEmpty());
    }
}

TEST_F(LogStoreTest, ARecordOverTheBlockLimitIsTrimmedAtWriteTime)
{
    manager_->initial(configWithKey(kKey));
    // Incompressible text well over one MiB.
    std::string big;
    quint32 x = 12345;
    for (int i = 0; i < 1500 * 1024; ++i) {
        x = x * 1103515245u + 12345u;
        big.push_back(char('a' + (x >> 16) % 26));
    }
    log(2, {{"big", big}});
    log(2, {{"after", 1}});
    const auto records = readDay(QStringLiteral("2024-05-17"), kKey);
    ASSERT_EQ(records.size(), 2);
    EXPECT_LT(records[0].text->size(), 1024 * 1024);
    EXPECT_GT(records[0].text->size(), 1000 * 1024);
    EXPECT_TRUE(records[1].text->contains("after"));
}

TEST_F(LogStoreTest, TheFolderStaysWithinItsBoundOldestFirst)
{
    std::vector<QString> warnings;
    static std::vector<QString>* sink;
    sink = &warnings;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
        if (c.category && QByteArray(c.category) == "norvex.store")
            sink->push_back(m);
    });
    // One file per day for twelve days; the bound holds three and a half of them.
    auto logDay = [this](int day) {
        setNow(dayOne().addDays(day));
        manager_->initial(configWithKey(kKey));
        log(2, {{"day", day}, {"message", markerText(day)}});
    };
    logDay(0);
    const qint64 oneFile = QFileInfo(allFiles().first()).size();
    manager_->setRetention(7, oneFile * 7 / 2);
    for (int day = 1; day < 12; ++day)
        logDay(day);
    qInstallMessageHandler(previous);

    const QStringList days = norvex::LogFileReader::days(manager_->logDirectory());
    ASSERT_FALSE(days.isEmpty());
    EXPECT_EQ(days.last(), dayOne().addDays(11).toOffsetFromUtc(8 * 3600).toString(QStringLiteral("yyyy-MM-dd")));
    // Checked before each new file opens: three files kept, then the new one.
    ASSERT_EQ(days.size(), 4);
    EXPECT_EQ(days.first(), dayOne().addDays(8).toOffsetFromUtc(8 * 3600).toString(QStringLiteral("yyyy-MM-dd")));
    ASSERT_EQ(warnings.size(), 1u) << "one warning, not one per dropped file";
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("dropped")));

    // Age alone: a file older than the bound goes when a new file opens.
    manager_->setRetention(7, 0);
    setNow(dayOne().addDays(30));
    manager_->initial(configWithKey(kKey));
    log(2, {{"late", true}});
    EXPECT_EQ(norvex::LogFileReader::days(manager_->logDirectory()).size(), 1);
}

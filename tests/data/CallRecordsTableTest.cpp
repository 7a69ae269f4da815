#include "DataTestFixture.h"

#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/ManualClock.h"

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>

namespace {

using Texts = std::vector<QString>;

std::vector<QString> numbers(const std::vector<CallRecord>& records)
{
    std::vector<QString> out;
    for (const auto& r : records)
        out.push_back(r.number);
    return out;
}

// The call records table on the fixture's file, with "1001" signed in on
// hostA and a manual clock.
class CallRecordsTable : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        db->createCallRecordTableIfNeeded();
        Settings::setOwnNumber(QStringLiteral("1001"));
        clock.setWallTime(QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
        posted = rt::NotificationCenter::defaultCenter().observe(kAddMeetingRecordNotify, nullptr,
                                                                 [this](const rt::Notification&) { ++notifications; });
    }
    void TearDown() override
    {
        posted.dispose();
        setMultiShareCheck({});
    }

    int rowCount()
    {
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READONLY);
        return raw.execAndGet("SELECT COUNT(*) FROM CallRecord").getInt();
    }

    testsupport::ManualClock clock;
    rx::Disposable posted;
    int notifications = 0;
};

} // namespace

TEST(CallRecordJson, AllNineKeysAreRequired)
{
    const auto full = nlohmann::json::parse(R"({"name":"Weekly","number":"80012345","date":739000000.25,
        "qpnum":"1001","service":"hostA5222","ip":"","port":"","isShare":true,"shareType":2})");
    const auto r = CallRecord::fromJson(full);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->date, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(739000000250LL));
    EXPECT_EQ(r->toJson(), full);
    for (const auto& key : {"name", "date", "port", "isShare", "shareType"}) {
        auto j = full;
        j.erase(key);
        EXPECT_FALSE(CallRecord::fromJson(j)) << key;
    }
    auto wrong = full;
    wrong["shareType"] = "2";
    EXPECT_FALSE(CallRecord::fromJson(wrong));
}

TEST_F(CallRecordsTable, RoomRecordIsStoredNewestFirstAndAnnounced)
{
    CapturedLines lines;
    saveRoomRecord(QStringLiteral("90001"), QStringLiteral("Older"), *db);
    clock.advanceSeconds(60);
    saveRoomRecord(QStringLiteral("90002"), QStringLiteral("Newer"), *db);
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(lines.containing(QStringLiteral("✅ 插入通话记录成功: 90002")).size(), 1u);

    const auto rooms = db->queryAllRoomRecord();
    EXPECT_EQ(numbers(rooms), (Texts{"90002", "90001"}));
    CallRecord expected;
    expected.name = QStringLiteral("Newer");
    expected.number = QStringLiteral("90002");
    expected.date = clock.wallNow();
    expected.qpnum = QStringLiteral("1001");
    expected.service = QStringLiteral("hostA5222");
    expected.isShare = false;
    expected.shareType = 1;
    EXPECT_EQ(rooms[0], expected);
    EXPECT_TRUE(db->queryAllShareRecord().empty());
}

TEST_F(CallRecordsTable, ShareReplacesTheRoomRecordOfTheSameNumber)
{
    saveRoomRecord(QStringLiteral("90001"), QStringLiteral("Room"), *db);
    clock.advanceSeconds(1);
    saveShareRecord(QStringLiteral("90001"), QStringLiteral("Screen"), 2, *db);
    EXPECT_EQ(rowCount(), 1);
    EXPECT_TRUE(db->queryAllRoomRecord().empty());
    const auto shares = db->queryAllShareRecord();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_TRUE(shares[0].isShare);
    EXPECT_EQ(shares[0].name, QStringLiteral("Screen"));
}

TEST_F(CallRecordsTable, ShareKindDependsOnTheFirstDigit)
{
    struct Case {
        const char* number;
        qint32 given;
        qint32 stored;
    };
    const Case cases[] = {{"80012", 2, 0}, {"60012", 3, 0}, {"90012", 2, 2}, {"18012", 4, 4}, {"a8", 5, 5}};
    for (const auto& c : cases) {
        saveShareRecord(QString::fromLatin1(c.number), QStringLiteral("n"), c.given, *db);
        clock.advanceSeconds(1);
    }
    for (const auto& r : db->queryAllShareRecord()) {
        const auto* c = std::find_if(std::begin(cases), std::end(cases),
                                     [&](const Case& k) { return r.number == QLatin1String(k.number); });
        ASSERT_NE(c, std::end(cases));
        EXPECT_EQ(r.shareType, c->stored) << c->number;
    }
    EXPECT_EQ(db->queryAllShareRecord().size(), std::size(cases));
}

TEST_F(CallRecordsTable, EmptyNameOrNumberIsNotStoredYetAnnounced)
{
    CapturedLines lines;
    saveRoomRecord(QStringLiteral("90001"), QString(), *db);
    saveShareRecord(QString(), QStringLiteral("Screen"), 2, *db);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(lines.empty());
}

TEST_F(CallRecordsTable, NothingDuringAMultiShare)
{
    bool multiShare = true;
    setMultiShareCheck([&] { return multiShare; });
    saveShareRecord(QStringLiteral("90001"), QStringLiteral("Screen"), 2, *db);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(notifications, 0);

    multiShare = false;
    saveShareRecord(QStringLiteral("90001"), QStringLiteral("Screen"), 2, *db);
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(notifications, 1);
}

TEST_F(CallRecordsTable, ObserverOfTheNotificationSeesTheNewRow)
{
    std::vector<Texts> seen;
    auto reload = rt::NotificationCenter::defaultCenter().observe(
        kAddMeetingRecordNotify, nullptr, [&](const rt::Notification&) {
            seen.push_back(numbers(db->queryAllRoomRecord()));
        });
    saveRoomRecord(QStringLiteral("90001"), QStringLiteral("Room"), *db);
    reload.dispose();
    EXPECT_EQ(seen, (std::vector<Texts>{{"90001"}}));
}

TEST_F(CallRecordsTable, QueriesAndClearsSeeOnlyTheCurrentAccountAndServer)
{
    saveRoomRecord(QStringLiteral("1"), QStringLiteral("room A"), *db);
    saveShareRecord(QStringLiteral("2"), QStringLiteral("share A"), 2, *db);
    Settings::setOwnNumber(QStringLiteral("2002"));
    saveRoomRecord(QStringLiteral("1"), QStringLiteral("room of 2002"), *db);
    saveShareRecord(QStringLiteral("3"), QStringLiteral("share of 2002"), 2, *db);
    selectServer(QStringLiteral("hostB"), QStringLiteral("5222"));
    saveShareRecord(QStringLiteral("2"), QStringLiteral("share of 2002 on B"), 2, *db);
    EXPECT_EQ(rowCount(), 5);

    EXPECT_TRUE(db->queryAllRoomRecord().empty());
    EXPECT_EQ(numbers(db->queryAllShareRecord()), (Texts{"2"}));

    // Back on hostA as 1001: clearing shares leaves the room record and the other account's rows.
    selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));
    Settings::setOwnNumber(QStringLiteral("1001"));
    CapturedLines lines;
    db->clearAllShareRecord();
    EXPECT_EQ(lines.containing(QStringLiteral("🧹 已清空通话记录")).size(), 1u);
    EXPECT_TRUE(db->queryAllShareRecord().empty());
    EXPECT_EQ(numbers(db->queryAllRoomRecord()), (Texts{"1"}));
    EXPECT_EQ(rowCount(), 4);

    db->clearAllRoomRecord();
    EXPECT_TRUE(db->queryAllRoomRecord().empty());
    Settings::setOwnNumber(QStringLiteral("2002"));
    EXPECT_EQ(numbers(db->queryAllRoomRecord()), (Texts{"1"}));
    EXPECT_EQ(numbers(db->queryAllShareRecord()), (Texts{"3"}));
}

TEST_F(CallRecordsTable, CreationTextAndFailureLines)
{
    SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(raw.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'CallRecord'").getString(),
              "CREATE TABLE CallRecord (\n    name TEXT,\n    number TEXT NOT NULL,\n"
              "    date REAL NOT NULL DEFAULT (strftime('%s','now')),\n    qpnum TEXT,\n    service TEXT,\n"
              "    ip TEXT,\n    port TEXT,\n    isShare INTEGER DEFAULT 0,\n    shareType INTEGER DEFAULT 0,\n"
              "    PRIMARY KEY (number, qpnum, service)\n)");
    raw.exec("DROP TABLE CallRecord");

    CapturedLines lines;
    saveRoomRecord(QStringLiteral("90001"), QStringLiteral("Room"), *db);
    EXPECT_TRUE(db->queryAllRoomRecord().empty());
    EXPECT_TRUE(db->queryAllShareRecord().empty());
    db->clearAllShareRecord();
    const auto failures = lines.failures();
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("😡 insertCallRecord error: no such table")));
    EXPECT_TRUE(failures[1].contains(QStringLiteral("😡 queryAllRoomRecord error: ")));
    EXPECT_TRUE(failures[2].contains(QStringLiteral("😡 queryAllShareRecord error: ")));
    EXPECT_TRUE(failures[3].contains(QStringLiteral("😡 clearAllRecord error: ")));
    EXPECT_EQ(notifications, 1);
}

#include "DataTestFixture.h"

#include "data/HistoryMeetingDetailItem.h"

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>

namespace {

HistoryMeetingItem meeting(const QString& sessionId, qint64 joinTime, const QString& qpNumber,
                           const QString& service = QStringLiteral("hostA5222"))
{
    HistoryMeetingItem item;
    item.sessionId = sessionId;
    item.roomId = QStringLiteral("room-") + sessionId;
    item.joinTime = joinTime;
    item.qpNumber = qpNumber;
    item.subject = QStringLiteral("议题 ") + sessionId;
    item.initiator = QStringLiteral("host");
    item.service = service;
    return item;
}

std::vector<QString> sessions(const std::vector<HistoryMeetingItem>& items)
{
    std::vector<QString> out;
    for (const auto& i : items)
        out.push_back(i.sessionId);
    return out;
}

using Texts = std::vector<QString>;

// One change to a valid JSON object: the key set to a value, or removed.
struct Change {
    const char* key;
    std::optional<nlohmann::json> value;
};

nlohmann::json changed(nlohmann::json j, const Change& c)
{
    if (c.value)
        j[c.key] = *c.value;
    else
        j.erase(c.key);
    return j;
}

// The history table on the fixture's file, with "1001" signed in on hostA.
class HistoryTable : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        db->createHistoryMeetingTableIfNeeded();
        Settings::setOwnNumber(QStringLiteral("1001"));
    }

    int rowCount()
    {
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READONLY);
        return raw.execAndGet("SELECT COUNT(*) FROM HistoryMeetingItem").getInt();
    }
};

} // namespace

TEST(HistoryMeetingRecords, ItemNeedsAllEightKeysWithTheirTypes)
{
    const auto full = nlohmann::json::parse(R"({"sessionId":"s1","roomId":"r1","joinTime":1717200000000,
        "qpNumber":"1001","subject":"Weekly","initiator":"Ann","service":"hostA5222","isChecked":true})");
    const auto item = HistoryMeetingItem::fromJson(full);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->joinTime, 1717200000000LL);
    EXPECT_TRUE(item->isChecked);
    EXPECT_EQ(item->toJson(), full);

    const std::vector<Change> broken{
        {"isChecked", std::nullopt}, {"joinTime", "1717200000000"}, {"joinTime", 1.5},
        {"subject", nullptr},        {"service", 5},                {"isChecked", 1},
    };
    for (const auto& c : broken) {
        QString error;
        EXPECT_FALSE(HistoryMeetingItem::fromJson(changed(full, c), &error)) << c.key;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.key))) << error.toStdString();
    }
}

TEST(HistoryMeetingRecords, DetailHasSevenRequiredAndThreeOptionalKeys)
{
    const auto full = nlohmann::json::parse(R"({"avatar":"a.png","leaveTime":1717203600.5,"duration":"01:00:00",
        "hostNickName":"Ann","joinTime":1717200000,"bookStartTime":1717199000,"participantCount":4,
        "cloudRecordCount":0,"timeZone":"Asia/Shanghai","state":"ended"})");
    const auto detail = HistoryMeetingDetailItem::fromJson(full);
    ASSERT_TRUE(detail);
    EXPECT_DOUBLE_EQ(detail->leaveTime, 1717203600.5);
    EXPECT_DOUBLE_EQ(detail->joinTime, 1717200000.0);
    EXPECT_EQ(detail->participantCount, 4);
    EXPECT_EQ(detail->toJson(), full);

    // Optional keys may be missing or null; they are then left out when encoding.
    auto lean = full;
    lean.erase("participantCount");
    lean.erase("avatar");
    lean["cloudRecordCount"] = nullptr;
    const auto leanDetail = HistoryMeetingDetailItem::fromJson(lean);
    ASSERT_TRUE(leanDetail);
    EXPECT_FALSE(leanDetail->participantCount);
    EXPECT_FALSE(leanDetail->cloudRecordCount);
    EXPECT_FALSE(leanDetail->avatar);
    const auto encoded = leanDetail->toJson();
    EXPECT_FALSE(encoded.contains("participantCount"));
    EXPECT_FALSE(encoded.contains("cloudRecordCount"));
    EXPECT_FALSE(encoded.contains("avatar"));

    const std::vector<Change> broken{
        {"timeZone", std::nullopt}, {"state", nullptr},          {"leaveTime", "1717203600"}, {"duration", 60},
        {"participantCount", "4"},  {"participantCount", 4.5},   {"avatar", 7},
    };
    for (const auto& c : broken)
        EXPECT_FALSE(HistoryMeetingDetailItem::fromJson(changed(full, c))) << c.key;
}

TEST_F(HistoryTable, CreationTextIsStoredAsWrittenAndLogged)
{
    CapturedLines lines;
    db->createHistoryMeetingTableIfNeeded();
    EXPECT_EQ(lines.containing(QStringLiteral("✅ HistoryMeetingItem 表创建完成")).size(), 1u);
    SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'HistoryMeetingItem'").getString(),
              "CREATE TABLE HistoryMeetingItem (\n    sessionId TEXT,\n    roomId TEXT,\n    joinTime INTEGER,\n"
              "    qpNumber TEXT,\n    subject TEXT,\n    initiator TEXT,\n    service TEXT,\n"
              "    PRIMARY KEY (sessionId, qpNumber, service)\n)");
}

TEST_F(HistoryTable, StoresSkipsEmptySessionsReplacesAndSortsByJoinTime)
{
    CapturedLines lines;
    HistoryMeetingItem checked = meeting("s2", 300, "1001");
    checked.isChecked = true;
    db->insertOrReplace({meeting("s1", 100, "1001"), meeting("", 900, "1001"), checked, meeting("s3", 200, "1001")});
    EXPECT_TRUE(lines.empty());
    auto back = db->queryAllHistoryMeetings();
    EXPECT_EQ(sessions(back), (Texts{"s2", "s3", "s1"}));
    // The selection mark is not stored.
    EXPECT_FALSE(back[0].isChecked);
    checked.isChecked = false;
    EXPECT_EQ(back[0], checked);

    // The same session again: one row with the second values.
    HistoryMeetingItem again = meeting("s1", 400, "1001");
    again.subject = QStringLiteral("renamed");
    db->insertOrReplace({again});
    back = db->queryAllHistoryMeetings();
    EXPECT_EQ(sessions(back), (Texts{"s1", "s2", "s3"}));
    EXPECT_EQ(back[0].subject, QStringLiteral("renamed"));
    EXPECT_EQ(rowCount(), 3);

    // Nothing left to store runs nothing and logs nothing.
    db->insertOrReplace({meeting("", 1, "1001")});
    db->insertOrReplace({});
    EXPECT_EQ(rowCount(), 3);
    EXPECT_TRUE(lines.empty());
}

TEST_F(HistoryTable, AccountsKeepTheirOwnRowsOfTheSameSession)
{
    db->insertOrReplace({meeting("shared", 100, "1001"), meeting("a-only", 50, "1001")});
    HistoryMeetingItem forB = meeting("shared", 200, "2002");
    forB.subject = QStringLiteral("B's copy");
    db->insertOrReplace({forB});

    // A still sees its own row after B stored the same session.
    auto forA = db->queryAllHistoryMeetings();
    EXPECT_EQ(sessions(forA), (Texts{"shared", "a-only"}));
    EXPECT_EQ(forA[0].joinTime, 100);

    Settings::setOwnNumber(QStringLiteral("2002"));
    EXPECT_EQ(db->queryAllHistoryMeetings(), std::vector<HistoryMeetingItem>{forB});

    // B deletes the session: only B's row goes, and an id B does not own is untouched.
    CapturedLines lines;
    db->deleteHistoryMeetings({QStringLiteral("shared"), QStringLiteral("a-only")});
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(db->queryAllHistoryMeetings().empty());
    Settings::setOwnNumber(QStringLiteral("1001"));
    EXPECT_EQ(sessions(db->queryAllHistoryMeetings()), (Texts{"shared", "a-only"}));

    // After log-off only rows without an account would show: none.
    Settings::setOwnNumber(QString());
    EXPECT_TRUE(db->queryAllHistoryMeetings().empty());
    Settings::setOwnNumber(std::nullopt);
    EXPECT_TRUE(db->queryAllHistoryMeetings().empty());
}

TEST_F(HistoryTable, ServersKeepTheirOwnRows)
{
    db->insertOrReplace({meeting("s1", 100, "1001"), meeting("s1", 500, "1001", "hostB5222"),
                         meeting("s2", 300, "1001", "hostB5222")});
    EXPECT_EQ(sessions(db->queryAllHistoryMeetings()), (Texts{"s1"}));
    EXPECT_EQ(db->queryAllHistoryMeetings()[0].joinTime, 100);

    selectServer(QStringLiteral("hostB"), QStringLiteral("5222"));
    EXPECT_EQ(sessions(db->queryAllHistoryMeetings()), (Texts{"s1", "s2"}));
    db->deleteHistoryMeetings({QStringLiteral("s1")});
    EXPECT_EQ(sessions(db->queryAllHistoryMeetings()), (Texts{"s2"}));

    // The deletion on hostB left hostA's row of the same session.
    selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));
    EXPECT_EQ(sessions(db->queryAllHistoryMeetings()), (Texts{"s1"}));
}

TEST_F(HistoryTable, DeleteBindsEveryIdAndAnEmptyListDoesNothing)
{
    db->insertOrReplace({meeting("a", 1, "1001"), meeting("b", 2, "1001"), meeting("c", 3, "1001"),
                         meeting("d", 4, "1001"), meeting("x'); DROP TABLE HistoryMeetingItem; --", 5, "1001")});
    db->deleteHistoryMeetings({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("zz"),
                               QStringLiteral("x'); DROP TABLE HistoryMeetingItem; --")});
    EXPECT_EQ(sessions(db->queryAllHistoryMeetings()), (Texts{"d", "b"}));

    CapturedLines lines;
    db->deleteHistoryMeetings({});
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(HistoryTable, InsertStopsAtTheFirstFailureKeepingEarlierRows)
{
    {
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON HistoryMeetingItem WHEN NEW.sessionId = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    }
    CapturedLines lines;
    db->insertOrReplace({meeting("s1", 1, "1001"), meeting("bad", 2, "1001"), meeting("s3", 3, "1001")});
    const auto failures = lines.failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("😡 insertOrReplace HistoryMeetingItem error: refused by test")))
        << failures[0].toStdString();
    EXPECT_EQ(sessions(db->queryAllHistoryMeetings()), (Texts{"s1"}));
}

TEST_F(HistoryTable, MissingTableLogsAndGivesEmptyResults)
{
    {
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("DROP TABLE HistoryMeetingItem");
    }
    CapturedLines lines;
    EXPECT_TRUE(db->queryAllHistoryMeetings().empty());
    db->deleteHistoryMeetings({QStringLiteral("s1")});
    const auto failures = lines.failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("😡 queryAllHistoryMeetings error: no such table")));
    EXPECT_TRUE(failures[1].contains(QStringLiteral("😡 deleteHistoryMeetings error: no such table")));
}

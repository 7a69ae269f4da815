#include "DataTestFixture.h"

#include "core/DocumentsPath.h"
#include "core/Settings.h"
#include "data/LoginRecord.h"
#include "data/UserItem.h"
#include "secrets/SecretStore.h"
#include "runtime/SerialQueue.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>

#include <map>
#include <string>

#include <sys/stat.h>

namespace {

std::map<std::string, std::string> schema(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table'");
    std::map<std::string, std::string> out;
    while (q.executeStep())
        out[q.getColumn(0).getString()] = q.getColumn(1).getString();
    return out;
}

} // namespace

TEST(DBProviderFile, SharedProviderUsesThePrivateFileInDocuments)
{
    // Another test of this process may have made the shared provider already.
    auto& db = DBProvider::shared();
    const QString expected = documentsPath() + QStringLiteral("/Norvex_Zuvanor.sqlite");
    EXPECT_EQ(db.path(), expected);
    EXPECT_EQ(&db, &DBProvider::shared());
    EXPECT_TRUE(db.isOpen());
    struct stat st {};
    ASSERT_EQ(::stat(expected.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Every provider names its file on standard output when it opens it.
    const QString other = documentsPath() + QStringLiteral("/line-check.sqlite");
    testing::internal::CaptureStdout();
    {
        DBProvider provider(other);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "😡==========--db path--" + other.toStdString() + "----===========😡\n");
}

TEST_F(DataTest, CreationTextsAreStoredAsWritten)
{
    // SQLite keeps the text from the table name on, without "IF NOT EXISTS" and the final ";".
    const auto tables = schema(db->path());
    EXPECT_EQ(tables.at("UserItem"),
              "CREATE TABLE UserItem (\n    name TEXT,\n    username TEXT,\n    nickName TEXT,\n    psw TEXT,\n"
              "    avatarID TEXT,\n    qpNum TEXT,\n    mobile TEXT,\n    email TEXT,\n    sg TEXT,\n    sn TEXT,\n"
              "    jid TEXT,\n    stun TEXT,\n    turn TEXT,\n    stun2 TEXT,\n    turn2 TEXT,\n    state TEXT,\n"
              "    pst TEXT,\n    ah TEXT,\n    ol TEXT,\n    avlb TEXT,\n    ver TEXT,\n    xmpp_ver TEXT,\n"
              "    connectType TEXT,\n    contact_ver TEXT,\n    myself TEXT,\n    p2p_A TEXT,\n    p2p_B TEXT,\n"
              "    cflag TEXT,\n    moreInfo TEXT,\n    date REAL NOT NULL DEFAULT (strftime('%s','now')),\n"
              "    service TEXT,\n    PRIMARY KEY (qpNum, service)\n)");
    EXPECT_EQ(tables.at("LoginRecord"),
              "CREATE TABLE LoginRecord (\n    region TEXT,\n    regionCode TEXT,\n    phone TEXT,\n    email TEXT,\n"
              "    password TEXT,\n    savePwd INTEGER,\n    date REAL NOT NULL DEFAULT (strftime('%s','now')),\n"
              "    service TEXT,\n    PRIMARY KEY (phone, email, service)\n)");
    EXPECT_EQ(tables.size(), 2u);
}

TEST_F(DataTest, CreationLogsAndIsHarmlessTwice)
{
    CapturedLines lines;
    db->createUserTableIfNeeded();
    db->createLoginRecordTableIfNeeded();
    EXPECT_EQ(lines.containing(QStringLiteral("✅ UserItem 表创建完成")).size(), 1u);
    EXPECT_EQ(lines.containing(QStringLiteral("✅ LoginRecord 表创建完成")).size(), 1u);
    EXPECT_TRUE(lines.failures().empty());
}

TEST_F(DataTest, TheFiveTablesComeInOneTransaction)
{
    // The texts the tables have when created one by one.
    const QString single = dir.filePath(QStringLiteral("single.sqlite"));
    testing::internal::CaptureStdout();
    {
        DBProvider one(single);
        one.createUserTableIfNeeded();
        one.createContactTableIfNeeded();
        one.createCallRecordTableIfNeeded();
        one.createLoginRecordTableIfNeeded();
        one.createHistoryMeetingTableIfNeeded();
    }
    testing::internal::GetCapturedStdout();
    db->deleteTable();

    {
        // The third table cannot be made (an index has its name): the two
        // before it are not left behind.
        SQLite::Database other(db->path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("CREATE TABLE Other (x TEXT); CREATE INDEX CallRecord ON Other (x)");
        CapturedLines lines;
        db->createTablesIfNeeded();
        ASSERT_EQ(lines.failures().size(), 1u);
        EXPECT_TRUE(lines.failures()[0].contains(QStringLiteral("😡 create table error: ")));
        EXPECT_TRUE(lines.containing(QStringLiteral("表创建完成")).empty());
        EXPECT_EQ(schema(db->path()).size(), 1u) << "a failed creation left some of the tables";
        other.exec("DROP TABLE Other");
    }

    for (int round = 0; round < 2; ++round) {
        CapturedLines lines;
        db->createTablesIfNeeded();
        EXPECT_TRUE(lines.failures().empty());
        for (const char* table : {"UserItem", "ContactItem", "CallRecord", "LoginRecord", "HistoryMeetingItem"})
            EXPECT_EQ(lines.containing(QStringLiteral("✅ %1 表创建完成").arg(QLatin1String(table))).size(), 1u)
                << table;
        EXPECT_EQ(schema(db->path()), schema(single));
    }
}

TEST_F(DataTest, DeleteTableDropsAllAndToleratesMissingTables)
{
    CapturedLines lines;
    db->deleteTable();
    EXPECT_TRUE(schema(db->path()).empty());
    EXPECT_EQ(lines.containing(QStringLiteral("✅ 所有表已删除")).size(), 1u);
    EXPECT_TRUE(lines.failures().empty());
}

TEST_F(DataTest, DroppedTablesTakeTheirPasswordsWithThem)
{
    db->createUserTableIfNeeded();
    db->createLoginRecordTableIfNeeded();
    UserItem user;
    user.qpNum = QStringLiteral("1001");
    user.myself = QStringLiteral("1");
    user.psw = QStringLiteral("user-pw-4411");
    db->insertUser(user);
    LoginRecord login;
    login.email = QStringLiteral("a@example.com");
    login.password = QStringLiteral("login-pw-4412");
    login.service = Settings::currentService();
    db->insertLoginRecord(login);
    auto secretFile = [] {
        QFile f(secrets::SecretStore::shared().filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(secretFile().contains("user-pw-4411"));
    ASSERT_TRUE(secretFile().contains("login-pw-4412"));

    db->deleteTable();
    EXPECT_FALSE(secretFile().contains("user-pw-4411"));
    EXPECT_FALSE(secretFile().contains("login-pw-4412"));
}

TEST_F(DataTest, DeleteTableStopsAtTheFirstFailure)
{
    {
        // A reader in another connection holds the file: the first drop fails.
        SQLite::Database other(db->path().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement reading(other, "SELECT name FROM sqlite_master");
        ASSERT_TRUE(reading.executeStep());
        CapturedLines lines;
        db->deleteTable();
        const auto failures = lines.failures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("😡 deleteTable error: database is locked")))
            << failures[0].toStdString();
        EXPECT_TRUE(lines.containing(QStringLiteral("所有表已删除")).empty());
    }
    EXPECT_EQ(schema(db->path()).size(), 2u);
}

TEST_F(DataTest, UnopenableFileLeavesADisabledProvider)
{
    CapturedLines lines;
    testing::internal::CaptureStdout();
    DBProvider broken(dir.filePath(QStringLiteral("missing/folder/x.sqlite")));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(broken.isOpen());
    ASSERT_EQ(lines.failures().size(), 1u);
    EXPECT_TRUE(lines.failures()[0].contains(QStringLiteral("😡 open database error: ")));

    lines.clear();
    broken.createUserTableIfNeeded();
    UserItem u;
    u.qpNum = QStringLiteral("1");
    broken.insertUser(u);
    EXPECT_EQ(broken.queryLatestMySelf(), nullptr);
    EXPECT_FALSE(broken.queryLastestLoginRecord());
    EXPECT_TRUE(broken.queryAllPhoneLoginRecord(QString()).empty());
    broken.deleteTable();
    const auto failures = lines.failures();
    ASSERT_EQ(failures.size(), 6u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("😡 create table error: database not open")));
    EXPECT_TRUE(failures[1].contains(QStringLiteral("😡 insert error: database not open")));
    EXPECT_TRUE(lines.containing(QStringLiteral("✅")).empty());
}

TEST_F(DataTest, NestedCallIsRefusedNotDeadlocked)
{
    LoginRecord r;
    r.phone = QStringLiteral("13800138000");
    r.service = Settings::currentService();
    db->insertLoginRecord(r);

    CapturedLines lines;
    std::optional<LoginRecord> nested = r;
    std::vector<LoginRecord> nestedList{r};
    ASSERT_TRUE(db->databaseQueue().sync([&] {
        nested = db->queryLastestLoginRecord();
        nestedList = db->queryAllPhoneLoginRecord(QString());
    }));
    EXPECT_FALSE(nested);
    EXPECT_TRUE(nestedList.empty());
    const auto failures = lines.failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("😡 queryLastestLoginRecord error: nested call")));
    EXPECT_TRUE(failures[1].contains(QStringLiteral("😡 queryAllPhoneLoginRecord error: nested call")));

    // The provider still works afterwards.
    EXPECT_TRUE(db->queryLastestLoginRecord());
}

/*
 * Checks how user records are stored, replaced, updated and read back, with rows tied to the
 * server selected at the time of the call. An insert stamps the record with the manual clock's
 * time and the service text, and queryLatestMySelf returns the newest own row of the selected
 * service. Tests therefore advance the clock between inserts and switch servers to change what is
 * visible. Some open a second SQLite connection to the same file to inspect, damage or drop the
 * table behind the provider.
 */
#include "DataTestFixture.h"

#include "support/ManualClock.h"

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>

namespace {

UserItem ownUser(const QString& qpNum)
{
    UserItem u;
    u.qpNum = qpNum;
    u.myself = QStringLiteral("1");
    u.nickName = QStringLiteral("Nick ") + qpNum;
    return u;
}

class UsersTable : public DataTest {
protected:
    // Takes a copy so that temporaries can be passed; the stamp then lands in the copy. Tests that
    // need the stamped date or service call insertUser on their own variable.
    void insert(UserItem u) { db->insertUser(u); }
    testsupport::ManualClock clock;
};

} // namespace

TEST_F(UsersTable, RoundTripKeepsTextsAndTurnsAbsentIntoEmpty)
{
    // The 250 milliseconds make a stamp cut to whole seconds fail the comparison with wallNow().
    clock.setWallTime(QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15, 250), Qt::UTC));
    UserItem u;
    // The key is part of the text, so two swapped columns would show. The quote, semicolon and
    // dashes would break a statement built by joining strings: the key email gives 值 'email'; --.
    for (const auto& f : UserItem::textFields())
        u.*f.member = QStringLiteral("值 '%1'; --").arg(QString::fromUtf8(f.key));
    // One absent and one empty text: both come back as empty, so the table does not keep the
    // difference.
    u.nickName.reset();
    u.stun = QString("");
    UserCFlag flag;
    flag.recvWidth = 1920;
    flag.device = QStringLiteral("desktop");
    u.cflag = flag;
    u.myself = QStringLiteral("1");
    // Insert overwrites this with host and port joined, "hostA" and "5222" giving "hostA5222".
    u.service = QStringLiteral("ignored");

    db->insertUser(u);
    // The caller's record is stamped.
    EXPECT_EQ(u.date, clock.wallNow());
    EXPECT_EQ(u.service, QStringLiteral("hostA5222"));

    const auto back = db->queryLatestMySelf();
    ASSERT_TRUE(back);
    // Copied after the insert, so the stamped date and service are included and the nickname is
    // the one expected difference.
    UserItem expected = u;
    expected.nickName = QString("");
    EXPECT_EQ(*back, expected);
    EXPECT_FALSE(back->moreInfo);
}

// A nested record that is present but has no values is not the same as an absent one: moreInfo
// comes back as a default record, cflag as nothing.
TEST_F(UsersTable, NestedRecordsPresentEmptyAndAbsent)
{
    UserItem withEmpty = ownUser("1");
    withEmpty.moreInfo = UserMoreInfo();
    db->insertUser(withEmpty);
    auto back = db->queryLatestMySelf();
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->cflag);
    ASSERT_TRUE(back->moreInfo);
    EXPECT_EQ(*back->moreInfo, UserMoreInfo());
}

TEST_F(UsersTable, NewestOwnRecordOfTheCurrentServerOnly)
{
    insert(ownUser("1001"));
    clock.advanceSeconds(5);
    UserItem other = ownUser("1002");
    db->insertUser(other);
    clock.advanceSeconds(5);
    UserItem notMine = ownUser("1003");
    // The trailing space is deliberate: this row is the newest, yet it is not an own row because
    // myself has to be exactly "1".
    notMine.myself = QStringLiteral("1 ");
    db->insertUser(notMine);
    EXPECT_EQ(db->queryLatestMySelf()->qpNum, QStringLiteral("1002"));

    // Another server sees none of them, then its own.
    selectServer(QStringLiteral("hostB"), QStringLiteral("5222"));
    EXPECT_EQ(db->queryLatestMySelf(), nullptr);
    clock.advanceSeconds(5);
    insert(ownUser("2001"));
    EXPECT_EQ(db->queryLatestMySelf()->qpNum, QStringLiteral("2001"));

    // Back on the first server its rows reappear untouched.
    selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));
    EXPECT_EQ(db->queryLatestMySelf()->qpNum, QStringLiteral("1002"));

    // Without a port the service is empty and only rows written so are seen.
    selectServer(QStringLiteral("hostA"), std::nullopt);
    EXPECT_EQ(db->queryLatestMySelf(), nullptr);
    UserItem noServer = ownUser("3001");
    db->insertUser(noServer);
    EXPECT_EQ(noServer.service, QString(""));
    EXPECT_EQ(db->queryLatestMySelf()->qpNum, QStringLiteral("3001"));
}

// Account and server together identify a row. The second insert leaves out the e-mail, and the
// result has none, so the old row's values are not merged in.
TEST_F(UsersTable, SameAccountOnSameServerIsReplacedWhole)
{
    UserItem first = ownUser("1001");
    first.email = QStringLiteral("a@example.com");
    db->insertUser(first);
    clock.advanceSeconds(1);
    UserItem second = ownUser("1001");
    second.nickName = QStringLiteral("Second");
    db->insertUser(second);

    const auto back = db->queryLatestMySelf();
    EXPECT_EQ(back->nickName, QStringLiteral("Second"));
    EXPECT_EQ(back->email, QString(""));
    EXPECT_EQ(back->date, second.date);

    SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READONLY);
    // Counted over a separate connection: one row proves a replacement, where the query alone
    // could be hiding an older row behind a newer one.
    EXPECT_EQ(raw.execAndGet("SELECT COUNT(*) FROM UserItem").getInt(), 1);
}

// The same account exists on hostA and hostB, and the updates run while hostB is selected, so a
// statement that matched by number alone would also change the hostA row.
TEST_F(UsersTable, UpdatesTouchOneColumnOfTheCurrentServerRow)
{
    insert(ownUser("1001"));
    selectServer(QStringLiteral("hostB"), QStringLiteral("5222"));
    insert(ownUser("1001"));

    CapturedLines lines;
    db->updateMySelfNickname(QStringLiteral("新名字"), QStringLiteral("1001"));
    db->updateMySelfAvatar(QStringLiteral("avatar-7"), QStringLiteral("1001"));
    // With both values given the phone wins: mobile is set and the e-mail stays empty.
    db->updateBindPhoneOrEmail(QStringLiteral("13800138000"), QStringLiteral("x@example.com"), QStringLiteral("1001"));
    // An unknown account changes no row and is not treated as a failure, as the empty log below
    // confirms.
    db->updateMySelfNickname(QStringLiteral("nobody"), QStringLiteral("9999"));
    auto b = db->queryLatestMySelf();
    EXPECT_EQ(b->nickName, QStringLiteral("新名字"));
    EXPECT_EQ(b->avatarID, QStringLiteral("avatar-7"));
    EXPECT_EQ(b->mobile, QStringLiteral("13800138000"));
    EXPECT_EQ(b->email, QString(""));

    // The e-mail is written when no phone is given. With neither given, the next call changes
    // nothing.
    db->updateBindPhoneOrEmail(std::nullopt, QStringLiteral("x@example.com"), QStringLiteral("1001"));
    db->updateBindPhoneOrEmail(std::nullopt, std::nullopt, QStringLiteral("1001"));
    b = db->queryLatestMySelf();
    EXPECT_EQ(b->email, QStringLiteral("x@example.com"));
    EXPECT_EQ(b->mobile, QStringLiteral("13800138000"));
    EXPECT_TRUE(lines.empty());

    // The same account on the first server kept its values.
    selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));
    b = db->queryLatestMySelf();
    EXPECT_EQ(b->nickName, QStringLiteral("Nick 1001"));
    EXPECT_EQ(b->mobile, QString(""));
}

// The password is kept outside the table and joined to the record again on reading. The psw column
// stays empty, while the caller's record and the query result both hold the value.
TEST_F(UsersTable, PasswordStaysOutOfTheFileYetComesBack)
{
    const QString secret = QStringLiteral("S3cret-pw-Ω-4711");
    UserItem u = ownUser("1001");
    u.psw = secret;
    db->insertUser(u);
    EXPECT_EQ(u.psw, secret);

    EXPECT_FALSE(fileBytes().contains(secret.toUtf8()));
    SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("SELECT psw FROM UserItem").getString(), "");
    EXPECT_EQ(db->queryLatestMySelf()->psw, secret);

    // The same account on another server has its own password.
    selectServer(QStringLiteral("hostB"), QStringLiteral("5222"));
    insert(ownUser("1001"));
    EXPECT_EQ(db->queryLatestMySelf()->psw, QString(""));
    selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));
    EXPECT_EQ(db->queryLatestMySelf()->psw, secret);

    // Replacing the row without a password forgets it.
    insert(ownUser("1001"));
    // Insert replaces the stored password as well, so an earlier one does not reappear under a
    // record written without it.
    EXPECT_EQ(db->queryLatestMySelf()->psw, QString(""));
}

TEST_F(UsersTable, BadNestedTextReadsAsAbsent)
{
    insert(ownUser("1001"));
    {
        // The inner block closes this connection before the provider reads the changed row.
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READWRITE);
        // One column holds valid JSON with a field of the wrong kind, the other no JSON at all.
        // Both read as absent, and the rest of the row is still returned.
        raw.exec("UPDATE UserItem SET cflag = '{\"recvFps\":\"x\"}', moreInfo = 'not json'");
    }
    const auto back = db->queryLatestMySelf();
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->cflag);
    EXPECT_FALSE(back->moreInfo);
}

TEST_F(UsersTable, FailuresLogOneLineAndReturnNothing)
{
    insert(ownUser("1001"));
    {
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READWRITE);
        // Removing the table over a second connection makes the provider's next three calls fail,
        // one each for query, insert and update.
        raw.exec("DROP TABLE UserItem");
    }
    CapturedLines lines;
    EXPECT_EQ(db->queryLatestMySelf(), nullptr);
    UserItem u = ownUser("1002");
    db->insertUser(u);
    db->updateMySelfAvatar(QStringLiteral("a"), QStringLiteral("1002"));
    const auto failures = lines.failures();
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_TRUE(failures[0].endsWith(QStringLiteral("😡 query error: no such table: UserItem")))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("queryLatestMySelf")));
    EXPECT_TRUE(failures[1].endsWith(QStringLiteral("😡 insert error: no such table: UserItem")));
    EXPECT_TRUE(failures[2].contains(QStringLiteral("updateMySelfAvatar")));
    EXPECT_TRUE(failures[2].endsWith(QStringLiteral("😡 update error: no such table: UserItem")));
    // Equal to the number of failures, so no line of another kind was logged beside them.
    EXPECT_EQ(lines.size(), 3u);
}

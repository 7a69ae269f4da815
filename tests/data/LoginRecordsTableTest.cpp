#include "DataTestFixture.h"

#include "secrets/SecretStore.h"

#include <SQLiteCpp/Database.h>

#include <functional>

namespace {

const QDateTime kBase(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);

LoginRecord phoneLogin(const QString& phone, int minute, const QString& service = QStringLiteral("hostA5222"))
{
    LoginRecord r;
    r.region = QStringLiteral("中国");
    r.regionCode = QStringLiteral("+86");
    r.phone = phone;
    r.date = kBase.addSecs(60 * minute);
    r.service = service;
    return r;
}

LoginRecord emailLogin(const QString& email, int minute, const QString& service = QStringLiteral("hostA5222"))
{
    LoginRecord r;
    r.email = email;
    r.date = kBase.addSecs(60 * minute);
    r.service = service;
    return r;
}

std::vector<QString> phones(const std::vector<LoginRecord>& records)
{
    std::vector<QString> out;
    for (const auto& r : records)
        out.push_back(r.phone);
    return out;
}

std::vector<QString> emails(const std::vector<LoginRecord>& records)
{
    std::vector<QString> out;
    for (const auto& r : records)
        out.push_back(r.email);
    return out;
}

using Texts = std::vector<QString>;

QByteArray secretFileBytes()
{
    QFile f(secrets::SecretStore::shared().filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(DataTest, LoginRecordRoundTripAndSuccessLine)
{
    CapturedLines lines;
    EXPECT_FALSE(db->queryLastestLoginRecord());
    EXPECT_TRUE(lines.empty());

    LoginRecord r = phoneLogin(QStringLiteral("13800138000"), 0);
    r.date = r.date.addMSecs(125);
    r.savePwd = true;
    r.password = QStringLiteral("pw-1");
    db->insertLoginRecord(r);
    EXPECT_EQ(lines.containing(QStringLiteral("✅ 插入登录记录成功: 13800138000 | ")).size(), 1u);
    const auto back = db->queryLastestLoginRecord();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
}

TEST_F(DataTest, LoginRecordSameKeyIsReplacedAndServersAreSeparate)
{
    LoginRecord first = phoneLogin(QStringLiteral("13800138000"), 0);
    db->insertLoginRecord(first);
    LoginRecord second = phoneLogin(QStringLiteral("13800138000"), 5);
    second.region = QStringLiteral("香港");
    second.savePwd = true;
    db->insertLoginRecord(second);
    db->insertLoginRecord(phoneLogin(QStringLiteral("13800138000"), 1, QStringLiteral("hostB5222")));
    db->insertLoginRecord(emailLogin(QStringLiteral("a@example.com"), 2));

    const auto list = db->queryAllPhoneLoginRecord(QString());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], second);
    EXPECT_EQ(db->queryLastestLoginRecord(), second);

    selectServer(QStringLiteral("hostB"), QStringLiteral("5222"));
    ASSERT_EQ(db->queryAllPhoneLoginRecord(QString()).size(), 1u);
    EXPECT_EQ(db->queryAllPhoneLoginRecord(QString())[0].date, kBase.addSecs(60));
    EXPECT_TRUE(db->queryAllEmailLoginRecord(QString()).empty());

    selectServer(QStringLiteral("hostC"), QStringLiteral("5222"));
    EXPECT_FALSE(db->queryLastestLoginRecord());
    selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));
    EXPECT_EQ(db->queryLastestLoginRecord(), second);
}

TEST_F(DataTest, LoginRecordSearchTable)
{
    db->insertLoginRecord(phoneLogin(QStringLiteral("13800138000"), 1));
    db->insertLoginRecord(phoneLogin(QStringLiteral("15913800000"), 2));
    db->insertLoginRecord(phoneLogin(QStringLiteral("18600001111"), 3));
    db->insertLoginRecord(phoneLogin(QStringLiteral("13899999999"), 4, QStringLiteral("hostB5222")));
    db->insertLoginRecord(emailLogin(QStringLiteral("john_doe@example.com"), 5));
    db->insertLoginRecord(emailLogin(QStringLiteral("johnxdoe@example.com"), 6));
    db->insertLoginRecord(emailLogin(QStringLiteral("Mary@Example.com"), 7));
    db->insertLoginRecord(emailLogin(QStringLiteral("100%sure@example.com"), 8));
    db->insertLoginRecord(emailLogin(QStringLiteral("back\\slash@example.com"), 9));

    const struct {
        const char* content;
        Texts phones;
        Texts emails;
    } cases[] = {
        {"", {"18600001111", "15913800000", "13800138000"},
         {"back\\slash@example.com", "100%sure@example.com", "Mary@Example.com", "johnxdoe@example.com",
          "john_doe@example.com"}},
        {"138", {"15913800000", "13800138000"}, {}},
        {"john_", {}, {"john_doe@example.com"}},
        {"_", {}, {"john_doe@example.com"}},
        {"%", {}, {"100%sure@example.com"}},
        {"0%s", {}, {"100%sure@example.com"}},
        {"\\", {}, {"back\\slash@example.com"}},
        {"mary@example", {}, {"Mary@Example.com"}},
        {"EXAMPLE.COM", {}, {"back\\slash@example.com", "100%sure@example.com", "Mary@Example.com",
                              "johnxdoe@example.com", "john_doe@example.com"}},
        {" ", {}, {}},
        {"'; DROP TABLE LoginRecord; --", {}, {}},
    };
    for (const auto& c : cases) {
        const QString content = QString::fromUtf8(c.content);
        EXPECT_EQ(phones(db->queryAllPhoneLoginRecord(content)), c.phones) << c.content;
        EXPECT_EQ(emails(db->queryAllEmailLoginRecord(content)), c.emails) << c.content;
    }
}

TEST_F(DataTest, ClearingPhoneRecordsLeavesEmailsAndOtherServers)
{
    LoginRecord p = phoneLogin(QStringLiteral("13800138000"), 1);
    p.password = QStringLiteral("phone-pw");
    db->insertLoginRecord(p);
    db->insertLoginRecord(phoneLogin(QStringLiteral("13900000000"), 2));
    LoginRecord e = emailLogin(QStringLiteral("a@example.com"), 3);
    e.password = QStringLiteral("mail-pw");
    db->insertLoginRecord(e);
    db->insertLoginRecord(phoneLogin(QStringLiteral("13800138000"), 4, QStringLiteral("hostB5222")));

    CapturedLines lines;
    db->clearAllPhoneLoginRecord();
    EXPECT_EQ(lines.containing(QStringLiteral("🧹 已清空手机登录记录")).size(), 1u);
    EXPECT_TRUE(db->queryAllPhoneLoginRecord(QString()).empty());
    const auto mails = db->queryAllEmailLoginRecord(QString());
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(db->loginRecordPassword(mails[0]), QStringLiteral("mail-pw"));

    // The cleared rows' passwords left the secret store too.
    const QByteArray kept = secretFileBytes();
    EXPECT_FALSE(kept.contains("phone-pw"));
    EXPECT_TRUE(kept.contains("mail-pw"));

    selectServer(QStringLiteral("hostB"), QStringLiteral("5222"));
    EXPECT_EQ(db->queryAllPhoneLoginRecord(QString()).size(), 1u);

    selectServer(QStringLiteral("hostA"), QStringLiteral("5222"));
    db->insertLoginRecord(phoneLogin(QStringLiteral("13800138000"), 5));
    db->clearAllEmailLoginRecord();
    EXPECT_EQ(lines.containing(QStringLiteral("🧹 已清空邮箱登录记录")).size(), 1u);
    EXPECT_TRUE(db->queryAllEmailLoginRecord(QString()).empty());
    EXPECT_EQ(db->queryAllPhoneLoginRecord(QString()).size(), 1u);
    EXPECT_TRUE(lines.failures().empty());
}

TEST_F(DataTest, LoginRecordPasswordStaysOutOfTheFile)
{
    const QString secret = QStringLiteral("Login-Secret-π-9182");
    LoginRecord r = emailLogin(QStringLiteral("user_1@example.com"), 1);
    r.password = secret;
    r.savePwd = true;
    db->insertLoginRecord(r);

    EXPECT_FALSE(fileBytes().contains(secret.toUtf8()));
    SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("SELECT password FROM LoginRecord").getString(), "");
    EXPECT_EQ(db->queryLastestLoginRecord()->password, secret);
    // A search leaves passwords in the store; the record chosen reads its own.
    const auto found = db->queryAllEmailLoginRecord(QStringLiteral("user_"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].password, QString());
    EXPECT_EQ(db->loginRecordPassword(found[0]), secret);

    // Saved again without a password: the old one is forgotten.
    db->insertLoginRecord(emailLogin(QStringLiteral("user_1@example.com"), 2));
    EXPECT_EQ(db->queryLastestLoginRecord()->password, QString());
}

TEST_F(DataTest, LoginRecordFailuresLogOneLineAndReturnEmpty)
{
    db->insertLoginRecord(phoneLogin(QStringLiteral("13800138000"), 1));
    {
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("DROP TABLE LoginRecord");
    }
    const struct {
        const char* label;
        std::function<bool()> call; // true when the result is empty
    } cases[] = {
        {"😡 queryLastestLoginRecord error: no such table: LoginRecord",
         [&] { return !db->queryLastestLoginRecord().has_value(); }},
        {"😡 queryAllPhoneLoginRecord error: no such table: LoginRecord",
         [&] { return db->queryAllPhoneLoginRecord(QStringLiteral("138")).empty(); }},
        {"😡 queryAllEmailLoginRecord error: no such table: LoginRecord",
         [&] { return db->queryAllEmailLoginRecord(QString()).empty(); }},
        {"😡 insertLoginRecord error: no such table: LoginRecord",
         [&] {
             db->insertLoginRecord(phoneLogin(QStringLiteral("1"), 1));
             return true;
         }},
        {"😡 clearAllPhoneLoginRecord error: no such table: LoginRecord",
         [&] {
             db->clearAllPhoneLoginRecord();
             return true;
         }},
        {"😡 clearAllEmailLoginRecord error: no such table: LoginRecord",
         [&] {
             db->clearAllEmailLoginRecord();
             return true;
         }},
    };
    for (const auto& c : cases) {
        CapturedLines lines;
        EXPECT_TRUE(c.call()) << c.label;
        ASSERT_EQ(lines.size(), 1u) << c.label;
        EXPECT_TRUE(lines.lines()[0].endsWith(QString::fromUtf8(c.label))) << lines.lines()[0].toStdString();
    }
}

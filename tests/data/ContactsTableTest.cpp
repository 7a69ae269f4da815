#include "DataTestFixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include <tuple>

namespace {

ContactItem contact(const QString& num, const QString& name)
{
    ContactItem c;
    c.num = num;
    c.name = name;
    c.aat = QStringLiteral("aat-") + num;
    c.avatarID = QStringLiteral("av-") + num;
    return c;
}

using ContactRow =
    std::tuple<std::string, std::string, std::string, std::string, std::string>; // num, name, aat, avatarID, qpnum

// The contacts table on the fixture's file, with "1001" signed in.
class ContactsTable : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        db->createContactTableIfNeeded();
        Settings::setOwnNumber(QStringLiteral("1001"));
    }

    std::vector<ContactRow> rows()
    {
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(raw, "SELECT num, name, aat, avatarID, qpnum FROM ContactItem ORDER BY num");
        std::vector<ContactRow> out;
        while (q.executeStep()) {
            // NULL columns would read as "<null>".
            auto col = [&](int i) {
                return q.getColumn(i).isNull() ? std::string("<null>") : q.getColumn(i).getString();
            };
            out.emplace_back(col(0), col(1), col(2), col(3), col(4));
        }
        return out;
    }

    void failOnNumber(const char* num)
    {
        SQLite::Database raw(db->path().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ContactItem WHEN NEW.num = '") + num +
                 "' BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    }
};

} // namespace

TEST_F(ContactsTable, NewRecordTakesTheOwnNumberAndJsonKeepsPresentFields)
{
    EXPECT_EQ(ContactItem().qpnum, QStringLiteral("1001"));
    EXPECT_FALSE(ContactItem().name);
    Settings::setOwnNumber(std::nullopt);
    EXPECT_FALSE(ContactItem().qpnum);

    // Decoding does not take the own number.
    Settings::setOwnNumber(QStringLiteral("1001"));
    const auto decoded = ContactItem::fromJson(nlohmann::json::parse(R"({"name":"Ann","num":"2002","aat":null})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, QStringLiteral("Ann"));
    EXPECT_FALSE(decoded->aat);
    EXPECT_FALSE(decoded->qpnum);
    EXPECT_EQ(decoded->toJson(), nlohmann::json::parse(R"({"name":"Ann","num":"2002"})"));

    QString error;
    EXPECT_FALSE(ContactItem::fromJson(nlohmann::json::parse(R"({"name":"Ann","num":2002})"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("num")));
    EXPECT_FALSE(ContactItem::fromJson(nlohmann::json::array()));
}

TEST_F(ContactsTable, BatchIsWrittenWithEmptyTextsAndTheOwnNumber)
{
    CapturedLines lines;
    db->insertContacts({});
    EXPECT_TRUE(lines.empty());

    ContactItem bare;
    bare.num = QStringLiteral("3003");
    bare.qpnum.reset();
    ContactItem foreign = contact("4004", "Dan");
    foreign.qpnum = QStringLiteral("9999");
    db->insertContacts({contact("2002", "Ann"), bare, foreign, contact("2002", "Ann again")});

    EXPECT_EQ(rows(), (std::vector<ContactRow>{
                          {"2002", "Ann again", "aat-2002", "av-2002", "1001"},
                          {"3003", "", "", "", "1001"},
                          {"4004", "Dan", "aat-4004", "av-4004", "9999"},
                      }));
    EXPECT_EQ(lines.containing(QStringLiteral("✅ 批量插入联系人成功 (4 条)")).size(), 1u);
    EXPECT_TRUE(lines.failures().empty());

    // With no own number saved a record without qpnum stores the empty text.
    Settings::setOwnNumber(std::nullopt);
    bare.num = QStringLiteral("5005");
    db->insertContacts({bare});
    EXPECT_EQ(std::get<4>(rows().back()), "");
}

TEST_F(ContactsTable, FailureOnTheThirdRowRollsTheWholeBatchBack)
{
    db->insertContacts({contact("2002", "Ann")});
    const auto before = rows();
    failOnNumber("c3");

    CapturedLines lines;
    db->insertContacts({contact("2002", "Ann changed"), contact("c2", "Bob"), contact("c3", "Cid"),
                        contact("c4", "Dee"), contact("c5", "Eve")});
    const auto failures = lines.failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("😡 insertContacts error: refused by test")))
        << failures[0].toStdString();
    EXPECT_TRUE(lines.containing(QStringLiteral("批量插入联系人成功")).empty());
    EXPECT_EQ(rows(), before);

    // The connection is usable afterwards: no transaction was left open.
    db->insertContacts({contact("c2", "Bob")});
    EXPECT_EQ(rows().size(), 2u);
}

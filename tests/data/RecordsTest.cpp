#include "DataTestFixture.h"
#include "data/LoginRecord.h"
#include "data/UserItem.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {
const QDateTime kRef2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

TEST(UserItemJson, DecodesEveryFieldAndIgnoresUnknownKeys)
{
    json j = json::object();
    for (const auto& f : UserItem::textFields())
        j[f.key] = std::string("v_") + f.key;
    j["date"] = 86400.5;
    j["service"] = "host5222";
    j["cflag"] = {{"device", "mac"}, {"recvWidth", 1280}, {"recvHeight", 720.0}, {"recvFps", 30}};
    j["moreInfo"] = {{"shareScreen", "1"}, {"canP2P", "0"}, {"roomID", "900"}};
    j["unknown"] = {1, 2, 3};

    QString error;
    const auto u = UserItem::fromJson(j, &error);
    ASSERT_TRUE(u) << error.toStdString();
    for (const auto& f : UserItem::textFields())
        EXPECT_EQ((*u).*f.member, QStringLiteral("v_") + QString::fromUtf8(f.key)) << f.key;
    EXPECT_EQ(u->date, kRef2001.addMSecs(86400500));
    EXPECT_EQ(u->service, QStringLiteral("host5222"));
    ASSERT_TRUE(u->cflag);
    EXPECT_EQ(u->cflag->device, QStringLiteral("mac"));
    EXPECT_EQ(u->cflag->recvWidth, 1280);
    EXPECT_EQ(u->cflag->recvHeight, 720);
    EXPECT_EQ(u->cflag->recvFps, 30);
    ASSERT_TRUE(u->moreInfo);
    EXPECT_EQ(u->moreInfo->roomID, QStringLiteral("900"));

    // Encoding and decoding again gives the same record.
    const auto again = UserItem::fromJson(u->toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *u);
}

TEST(UserItemJson, DecodeTable)
{
    const struct {
        const char* name;
        const char* text;
        bool ok;
    } cases[] = {
        {"empty object", R"({})", true},
        {"null leaves absent", R"({"nickName":null,"cflag":null,"date":null})", true},
        {"empty text stays present", R"({"nickName":""})", true},
        {"number for a text", R"({"qpNum":"1","state":2})", false},
        {"object for a text", R"({"jid":{}})", false},
        {"text for a date", R"({"date":"2024-01-01"})", false},
        {"cflag with unknown keys only", R"({"cflag":{"x":1}})", true},
        {"cflag not an object", R"({"cflag":"{}"})", false},
        {"text for an integer", R"({"cflag":{"recvFps":"30"}})", false},
        {"integer above 32 bits", R"({"cflag":{"recvWidth":2147483648}})", false},
        {"fraction for an integer", R"({"cflag":{"recvFps":29.97}})", false},
        // One rule for every reader: a number with a whole value is an integer.
        {"whole float for an integer", R"({"cflag":{"recvFps":30.0}})", true},
        {"lowest 32-bit integer", R"({"cflag":{"recvHeight":-2147483648}})", true},
        {"number in moreInfo", R"({"moreInfo":{"canP2P":1}})", false},
        {"array instead of object", R"([])", false},
    };
    for (const auto& c : cases) {
        QString error;
        const auto u = UserItem::fromJson(json::parse(c.text), &error);
        EXPECT_EQ(u.has_value(), c.ok) << c.name;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name << ": " << error.toStdString();
    }

    const auto empty = UserItem::fromJson(json::object());
    EXPECT_EQ(*empty, UserItem());
    const auto nulls = UserItem::fromJson(json::parse(R"({"nickName":null,"cflag":null})"));
    EXPECT_FALSE(nulls->nickName);
    EXPECT_FALSE(nulls->cflag);
    EXPECT_EQ(UserItem::fromJson(json::parse(R"({"nickName":""})"))->nickName, QString(""));
    const auto unknownCflag = UserItem::fromJson(json::parse(R"({"cflag":{"x":1}})"));
    ASSERT_TRUE(unknownCflag->cflag);
    EXPECT_EQ(*unknownCflag->cflag, UserCFlag());
}

TEST(UserItemJson, EncodesPresentFieldsOnly)
{
    EXPECT_EQ(UserCFlag().toJson(), json::object());
    EXPECT_EQ(UserItem().toJson(), json::object());

    UserItem u;
    u.nickName = QString("");
    u.cflag = UserCFlag();
    u.date = kRef2001.addSecs(10);
    EXPECT_EQ(u.toJson(), json::parse(R"({"nickName":"","cflag":{},"date":10.0})"));
}

TEST(LoginRecordJson, NewRecordAndRequiredKeys)
{
    testsupport::ManualClock clock;
    const LoginRecord fresh;
    EXPECT_TRUE(fresh.phone.isEmpty());
    EXPECT_FALSE(fresh.savePwd);
    EXPECT_EQ(fresh.date, clock.wallNow());
    EXPECT_TRUE(fresh.service.isEmpty());

    LoginRecord r;
    r.region = QStringLiteral("中国");
    r.regionCode = QStringLiteral("+86");
    r.phone = QStringLiteral("13800138000");
    r.password = QStringLiteral("pw");
    r.savePwd = true;
    r.date = kRef2001.addSecs(100);
    r.service = QStringLiteral("hostA5222");
    const json j = r.toJson();
    EXPECT_EQ(j.at("date"), json(100.0));
    EXPECT_EQ(j.size(), 8u);
    const auto back = LoginRecord::fromJson(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);

    for (const auto& [key, value] : j.items()) {
        json missing = j;
        missing.erase(key);
        EXPECT_FALSE(LoginRecord::fromJson(missing)) << "without " << key;
        json wrong = j;
        wrong[key] = nullptr;
        EXPECT_FALSE(LoginRecord::fromJson(wrong)) << key << " null";
    }
    json wrongType = j;
    wrongType["savePwd"] = 1;
    EXPECT_FALSE(LoginRecord::fromJson(wrongType));
}

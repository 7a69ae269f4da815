#include "signalling/models/SignalModel.h"
#include "signalling/models/SrsAddress.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

using nlohmann::json;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The value under "v" of a one-key table, as a model field reads it.
const json* field(const json& table) { return SignalModel::objectOrNilForKey("v", table); }

json with(json value) { return json{{"v", std::move(value)}}; }

} // namespace

TEST(SignalModel, MissingKeyNullAndNonObjectTablesGiveNothing)
{
    EXPECT_EQ(field(json::object()), nullptr);
    EXPECT_EQ(field(with(nullptr)), nullptr);
    EXPECT_EQ(field(json::array({1})), nullptr);
    EXPECT_EQ(field(json("v")), nullptr);
    ASSERT_NE(field(with(0)), nullptr);
    EXPECT_EQ(*field(with(false)), json(false));
}

TEST(SignalModel, IntegerRule)
{
    const struct {
        json table;
        std::int64_t expected;
    } cases[] = {
        {json::object(), 0},
        {with(nullptr), 0},
        {with(3), 3},
        {with(-3), -3},
        {with(3.9), 3},
        {with(-3.9), -3},
        {with(true), 1},
        {with(false), 0},
        {with("3"), 3},
        {with(" \t\n12abc"), 12},
        {with("-7x"), -7},
        {with("+5"), 5},
        {with("007"), 7},
        {with("1e5"), 1},
        {with("0x10"), 0},
        {with("abc"), 0},
        {with(""), 0},
        {with("   "), 0},
        {with("- 5"), 0},
        {with("\xef\xbc\x91\xef\xbc\x92"), 0}, // full-width digits are not digits
        {with("9223372036854775807"), kMax},
        {with("9223372036854775808"), kMax},
        {with("123456789012345678901234567890"), kMax},
        {with("-9223372036854775808"), kMin},
        {with("-9223372036854775809"), kMin},
        {with(1e30), kMax},
        {with(-1e30), kMin},
        {with(std::numeric_limits<std::uint64_t>::max()), kMax},
        {with(json::array({5})), 0},
        {with({{"a", 5}}), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignalModel::integerValue(field(c.table)), c.expected) << c.table.dump();
}

TEST(SignalModel, BooleanRule)
{
    const struct {
        json table;
        bool expected;
    } cases[] = {
        {json::object(), false},
        {with(nullptr), false},
        {with(true), true},
        {with(false), false},
        {with(1), true},
        {with(0), false},
        {with(-2), true},
        {with(0.5), true},
        {with(0.0), false},
        {with("1"), true},
        {with("0"), false},
        {with("true"), true},
        {with("false"), false},
        {with("yes"), true},
        {with("no"), false},
        {with("Y"), true},
        {with("T"), true},
        {with(""), false},
        {with("  \n\ttrue"), true},
        {with("+0007"), true},
        {with("-1"), true},
        {with("000"), false},
        {with("-0"), false},
        {with("0x1"), false},
        {with("on"), false},
        {with(json::array({1})), false},
        {with({{"a", true}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignalModel::boolValue(field(c.table)), c.expected) << c.table.dump();
}

TEST(SignalModel, TextFieldsTakeEveryValueAsText)
{
    const struct {
        json table;
        std::optional<QString> expected;
    } cases[] = {
        {json::object(), std::nullopt},
        {with(nullptr), std::nullopt},
        {with("abc"), QStringLiteral("abc")},
        {with(""), QString("")},
        {with("张三"), QStringLiteral("张三")},
        {with(42), QStringLiteral("42")},
        {with(-42), QStringLiteral("-42")},
        {with(std::numeric_limits<std::uint64_t>::max()), QStringLiteral("18446744073709551615")},
        {with(1.5), QStringLiteral("1.5")},
        {with(true), QStringLiteral("1")},
        {with(false), QStringLiteral("0")},
        {with({{"a", 1}, {"b", "x/y"}}), QStringLiteral(R"({"a":1,"b":"x/y"})")},
        {with(json::array({1, "x"})), QStringLiteral(R"([1,"x"])")},
    };
    for (const auto& c : cases) {
        const auto text = SignalModel::textValue(field(c.table));
        EXPECT_EQ(text, c.expected) << c.table.dump();
        if (c.expected && text) {
            EXPECT_FALSE(text->isNull()) << c.table.dump();
        }
    }
}

TEST(SignalModel, ObjectFromJsonTextAcceptsObjectsOnly)
{
    EXPECT_EQ(SignalModel::objectFromJsonText(R"({"a":"b"})"), json({{"a", "b"}}));
    EXPECT_EQ(SignalModel::objectFromJsonText("{}"), json::object());
    for (const std::string bad : {"", "[1,2]", "5", "\"{}\"", "{", "garbage", "null"})
        EXPECT_FALSE(SignalModel::objectFromJsonText(bad).has_value()) << bad;

    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "{\"a\":";
        text += "1";
        text += std::string(std::size_t(depth), '}');
        return text;
    };
    EXPECT_TRUE(SignalModel::objectFromJsonText(nested(SignalModel::maxNestingDepth)).has_value());
    EXPECT_FALSE(SignalModel::objectFromJsonText(nested(100000)).has_value());
}

TEST(SignalModel, DescriptionHidesSecretsAtAnyDepth)
{
    const json table = {{"roomId", "88"}, {"password", "room-secret"}, {"psw", "account-secret"},
                        {"cflag", {{"apName", "ap"}, {"apPwd", "ap-secret"}}}};
    const QString text = SignalModel::description(table);
    EXPECT_TRUE(text.contains(QStringLiteral("\"roomId\":\"88\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"apName\":\"ap\""))) << text.toStdString();
    for (const char* secret : {"room-secret", "account-secret", "ap-secret"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
}

TEST(SrsAddress, AcceptsOnlyBareHostsAndPorts)
{
    const struct {
        const char* host;
        const char* port;
        const char* url; // nullptr: refused
    } cases[] = {
        {"10.0.0.5", "1985", "http://10.0.0.5:1985/rtc/v1/play/"},
        {"srs.example-1.net", "8080", "http://srs.example-1.net:8080/rtc/v1/play/"},
        {"localhost", "1", "http://localhost:1/rtc/v1/play/"},
        {"::1", "65535", "http://[::1]:65535/rtc/v1/play/"},
        {"[2001:db8::7]", "443", "http://[2001:db8::7]:443/rtc/v1/play/"},
        {"host", "0", nullptr},
        {"host", "65536", nullptr},
        {"host", "", nullptr},
        {"host", "+80", nullptr},
        {"host", " 80", nullptr},
        {"host", "80/x", nullptr},
        {"host", "１２", nullptr},
        {"", "80", nullptr},
        {"http://host", "80", nullptr},
        {"host/path", "80", nullptr},
        {"user@host", "80", nullptr},
        {"host:81", "80", nullptr},
        {"host?x=1", "80", nullptr},
        {"host#f", "80", nullptr},
        {" host", "80", nullptr},
        {"-host", "80", nullptr},
        {"a..b", "80", nullptr},
        {"fe80::1%eth0", "80", nullptr},
        {"[::1", "80", nullptr},
    };
    for (const auto& c : cases) {
        const auto address = SrsAddress::from(QString::fromUtf8(c.host), QString::fromUtf8(c.port));
        const std::string label = std::string(c.host) + " / " + c.port;
        if (!c.url) {
            EXPECT_FALSE(address.has_value()) << label;
            continue;
        }
        ASSERT_TRUE(address.has_value()) << label;
        EXPECT_EQ(address->url(QStringLiteral("http"), QStringLiteral("/rtc/v1/play/")).toString().toStdString(),
                  c.url)
            << label;
    }
    EXPECT_FALSE(SrsAddress::from(std::nullopt, QStringLiteral("80")).has_value());
    EXPECT_FALSE(SrsAddress::from(QStringLiteral("host"), std::nullopt).has_value());
}

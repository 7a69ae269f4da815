#include "signalling/SignalLog.h"
#include "signalling/SignalTools.h"

#include "core/Log.h"
#include "support/LogLines.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QStringList>

#include <cmath>
#include <limits>

using nlohmann::json;

using testsupport::q;

TEST(SignalTools, IsEmptyString)
{
    EXPECT_TRUE(SignalTools::isEmptyString(QString()));
    EXPECT_TRUE(SignalTools::isEmptyString(q("")));
    EXPECT_TRUE(SignalTools::isEmptyString(q("   \n")));
    EXPECT_TRUE(SignalTools::isEmptyString(q("\t\r\n \u3000"))); // ideographic space too
    EXPECT_TRUE(SignalTools::isEmptyString(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(SignalTools::isEmptyString(q("0")));
    EXPECT_FALSE(SignalTools::isEmptyString(q(" a ")));
    EXPECT_FALSE(SignalTools::isEmptyString("x"));

    EXPECT_TRUE(SignalTools::isEmptyString(json(nullptr)));
    EXPECT_TRUE(SignalTools::isEmptyString(json(" \n")));
    EXPECT_FALSE(SignalTools::isEmptyString(json("0")));
    EXPECT_FALSE(SignalTools::isEmptyString(json(0)));
    EXPECT_FALSE(SignalTools::isEmptyString(json::object()));
}

TEST(SignalTools, JsonTextIsCompactWithEscapedSlashesAndRawUtf8)
{
    const struct {
        json map;
        const char* text;
    } cases[] = {
        {{{"url", "a/b"}}, R"({"url":"a\/b"})"},
        {{{"k/1", "</script>"}}, R"({"k\/1":"<\/script>"})"},
        {{{"text", "line\nbreak\r\ttab\b\f"}}, R"({"text":"line\nbreak\r\ttab\b\f"})"},
        {{{"ctl", std::string("\x01\x1f", 2)}}, R"({"ctl":"\u0001\u001f"})"},
        {{{"q_SignalToolsTest", "say \"hi\" \\ back"}}, R"({"q_SignalToolsTest":"say \"hi\" \\ back"})"},
        {{{"name", "张三 😀"}}, "{\"name\":\"张三 😀\"}"},
        {{{"ver", 1}, {"flag", "1"}, {"on", true}, {"neg", -7}}, R"({"flag":"1","neg":-7,"on":true,"ver":1})"},
        {{{"head", {{"business_key", "qry_config_info"}, {"ver", 1}}}, {"list", {1, "a", nullptr}}},
         R"({"head":{"business_key":"qry_config_info","ver":1},"list":[1,"a",null]})"},
        {json::object(), "{}"},
        {json::array({"a/b"}), R"(["a\/b"])"},
    };
    for (const auto& c : cases) {
        const auto text = SignalTools::dic_JSONString(c.map);
        ASSERT_TRUE(text.has_value()) << c.text;
        EXPECT_EQ(*text, q(c.text));
        // And back.
        EXPECT_EQ(SignalTools::dicWithJsonString(*text), c.map) << c.text;
    }
}

TEST(SignalTools, UnwritableMapsGiveNothingAndOneLogLine)
{
    const struct {
        const char* name;
        json map;
    } cases[] = {
        {"invalid UTF-8", {{"password", "secret"}, {"bad", std::string("\xff\xfe", 2)}}},
        {"not finite", {{"password", "secret"}, {"x", std::numeric_limits<double>::quiet_NaN()}}},
        {"infinite, nested", {{"password", "secret"}, {"a", {{"b", INFINITY}}}}},
        {"binary", {{"password", "secret"}, {"bin", json::binary({1, 2})}}},
        {"a number at the top", json(5)},
        {"null", json(nullptr)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogLines log;
        EXPECT_FALSE(SignalTools::dic_JSONString(c.map).has_value());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].contains(q("fail to get JSON from dictionary: "))) << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[0].contains(q(", error: ")));
        EXPECT_FALSE(log.lines()[0].contains(q("secret"))) << log.lines()[0].toStdString();
    }
}

TEST(SignalTools, ParsingGivesObjectsAndArraysOnly)
{
    EXPECT_FALSE(SignalTools::dicWithJsonString(QString()).has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(q("")).has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(q("5")).has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(q("\"text\"")).has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(q("null")).has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(q("{\"a\":")).has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(q("{} trailing")).has_value());

    const auto array = SignalTools::dicWithJsonString(q("[1,2]"));
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(*array, json::array({1, 2}));

    auto map = SignalTools::dicWithJsonString(q(R"({"url":"a\/b","name":"中文","n":{"x":[true]}})"));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ((*map)["url"], "a/b");
    EXPECT_EQ((*map)["name"], "中文");
    (*map)["n"]["x"].push_back(false); // the result is the caller's to change
    EXPECT_EQ((*map)["n"]["x"].size(), 2u);

    // Nesting is bounded, so that no reader of the result recurses without end.
    auto nested = [](int depth) { return QString(depth, QChar('[')) + QString(depth, QChar(']')); };
    EXPECT_TRUE(SignalTools::dicWithJsonString(nested(SignalTools::maxNestingDepth)).has_value());
    EXPECT_TRUE(SignalTools::dicWithJsonString(QString(63, QChar('[')) + q(R"({"a":1})") + QString(63, QChar(']')))
                    .has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(nested(SignalTools::maxNestingDepth + 1)).has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(nested(100000)).has_value());
    EXPECT_FALSE(SignalTools::dicWithJsonString(q(R"({"a":)") + nested(100) + q("}")).has_value());
}

TEST(SignalLog, LinesCarryThePrefixAndNoSecrets)
{
    EXPECT_EQ(SignalLog::line("-[UserHandler handlerReq:]", q("查询用户信息： {}")),
              q("[ZVRTCSDK] [DEBUG]-[UserHandler handlerReq:] 😡😡😡--++--查询用户信息： {}"));

    const json login = {{"userName", "8001"}, {"password", "pw1"}, {"nested", {{"psw", "pw2"}}}, {"code", "1234"}};
    const QString text = SignalLog::dictionary(login);
    EXPECT_FALSE(text.contains(q("pw1")));
    EXPECT_FALSE(text.contains(q("pw2")));
    EXPECT_FALSE(text.contains(q("1234")));
    EXPECT_TRUE(text.contains(q("8001")));
    EXPECT_TRUE(SignalLog::dictionary(login, /*codeIsSecret=*/false).contains(q("1234")));
    EXPECT_FALSE(SignalLog::content(q(R"({"roomId":"1","password":"pw3"})")).contains(q("pw3")));
    EXPECT_EQ(SignalLog::content(q("not json")), q("not json"));

    testsupport::LogLines log;
    signalDebug("-[LogoutHandler handlerReq:]", q("xmpp 退出登录"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(q("[ZVRTCSDK] [DEBUG]-[LogoutHandler handlerReq:] 😡😡😡--++--xmpp 退出登录")))
        << log.lines()[0].toStdString();
}

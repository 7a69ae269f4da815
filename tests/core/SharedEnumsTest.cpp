/*
 * Checks how loosely typed input becomes typed values: integers into call types, and JSON into
 * Default wrappers that fall back to a default value when the type is wrong. The
 * default_detail::read overloads are tested on their own as well, since they report through a bool
 * whether a value was accepted, which a wrapper's fallback hides. Dates travel as seconds counted
 * from the start of 2001 UTC, and an undecodable one becomes the current time.
 */
#include "core/Default.h"
#include "core/SharedEnums.h"
#include "runtime/Clock.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using nlohmann::json;

TEST(CallType, FromRawValue)
{
    EXPECT_EQ(callTypeFromRaw(3), CallType::join_room);
    EXPECT_EQ(callTypeFromRaw(0), CallType::call);
    EXPECT_EQ(callTypeFromRaw(5), CallType::quick_meeting);
    // The values 6 and -1 lie just outside the accepted 0 to 5 and must give nullopt, not an enum
    // value without a name.
    EXPECT_FALSE(callTypeFromRaw(6).has_value());
    EXPECT_FALSE(callTypeFromRaw(-1).has_value());
}

TEST(ReqStatus, CasesCarryTheirPayloads)
{
    EXPECT_EQ(ReqStatus::success(QStringLiteral("modifyName")).type, QStringLiteral("modifyName"));
    const auto f = ReqStatus::failure(QStringLiteral("request_failure"), QStringLiteral("modifyAvatar"));
    EXPECT_EQ(f.kind, ReqStatus::Kind::failure);
    EXPECT_EQ(f.info, QStringLiteral("request_failure"));
    // Equality depends on the case as well as the payload: two requesting values match, while a
    // success made without arguments still differs from them.
    EXPECT_EQ(ReqStatus::requesting(), ReqStatus::requesting());
    EXPECT_FALSE(ReqStatus::success() == ReqStatus::requesting());
}

TEST(Default, DecodesToTheDefaultOnNullOrWrongType)
{
    const auto decodeBool = [](const json& j) { return j.get<Default<bool>>().wrappedValue; };
    const auto decodeString = [](const json& j) { return j.get<Default<QString>>().wrappedValue; };
    const auto decodeInt = [](const json& j) { return j.get<Default<int>>().wrappedValue; };
    const auto decodeDouble = [](const json& j) { return j.get<Default<double>>().wrappedValue; };

    EXPECT_FALSE(decodeBool(json()));
    EXPECT_TRUE(decodeBool(json(true)));
    // Types are not coerced: the number 1 is no Boolean, the text "7" is no integer, and true is
    // no integer either.
    EXPECT_FALSE(decodeBool(json(1)));
    EXPECT_EQ(decodeString(json(12)), QString());
    EXPECT_EQ(decodeString(json("x")), QStringLiteral("x"));
    EXPECT_EQ(decodeInt(json(7)), 7);
    // A floating-point number is accepted as an int if it is whole, so 7.0 gives 7, while 7.5
    // gives the default 0 and is not cut down to 7.
    EXPECT_EQ(decodeInt(json(7.0)), 7);
    EXPECT_EQ(decodeInt(json(7.5)), 0);
    EXPECT_EQ(decodeInt(json("7")), 0);
    EXPECT_EQ(decodeInt(json(true)), 0);
    EXPECT_EQ(decodeInt(json(4294967296LL)), 0); // out of range
    EXPECT_DOUBLE_EQ(decodeDouble(json(2)), 2.0);
    EXPECT_EQ((json::parse("[1,2]").get<Default<std::vector<int>>>().wrappedValue), (std::vector<int>{1, 2}));

    // Dictionaries: objects are read, anything else gives the empty dictionary.
    using Dictionary = std::map<QString, int>;
    EXPECT_EQ((json::parse(R"({"a":1,"b":2})").get<Default<Dictionary>>().wrappedValue), (Dictionary{{"a", 1}, {"b", 2}}));
    // One entry of the wrong type discards the whole dictionary, just as one bad element empties
    // the vector at the end of this test.
    EXPECT_TRUE((json::parse(R"({"a":"x"})").get<Default<Dictionary>>().wrappedValue.empty()));
    EXPECT_TRUE((json::parse("[1]").get<Default<Dictionary>>().wrappedValue.empty()));
    EXPECT_EQ((json::parse(R"({"k":{"n":[1]}})").get<Default<json>>().wrappedValue), json::parse(R"({"k":{"n":[1]}})"));
    EXPECT_EQ((json::parse("3").get<Default<json>>().wrappedValue), json::object());
    json back;
    // Encoding writes the wrapped value itself, with no enclosing object for the wrapper.
    to_json(back, Default<Dictionary>{{{"z", 26}}});
    EXPECT_EQ(back, json::parse(R"({"z":26})"));
    EXPECT_TRUE((json::parse("[1,\"x\"]").get<Default<std::vector<int>>>().wrappedValue.empty()));
}

TEST(Default, StrictIntegerReadsStayInRange)
{
    // A nullopt column means the read must be refused at that width. 2147483648 is one past the
    // highest int, so it is read as 64 bits but refused as 32. The lowest int is written as
    // -2147483647 - 1 because 2147483648 alone doesn't fit an int.
    const struct {
        const char* json;
        std::optional<qint64> as64;
        std::optional<int> as32;
    } cases[] = {
        {"7", 7, 7},
        {"7.0", 7, 7},
        {"-2147483648", -2147483648LL, -2147483647 - 1},
        {"2147483648", 2147483648LL, std::nullopt},
        {"-2147483648.0", -2147483648LL, -2147483647 - 1},
        {"2147483648.0", 2147483648LL, std::nullopt},
        {"9223372036854775807", 9223372036854775807LL, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), std::nullopt},
        {"-9.223372036854775808e18", std::numeric_limits<qint64>::min(), std::nullopt},
        // The double nearest to the highest 64-bit value is one past it.
        {"9.223372036854775807e18", std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt},
        {"7.5", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const json j = json::parse(c.json);
        qint64 v64 = 0;
        EXPECT_EQ(default_detail::read(j, v64), c.as64.has_value()) << c.json;
        // The output is compared only after an accepted read, so the table says nothing about its
        // content after a refusal.
        if (c.as64) {
            EXPECT_EQ(v64, *c.as64) << c.json;
        }
        int v32 = 0;
        EXPECT_EQ(default_detail::read(j, v32), c.as32.has_value()) << c.json;
        if (c.as32) {
            EXPECT_EQ(v32, *c.as32) << c.json;
        }
    }
}

TEST(Default, DatesOutsideTheRepresentableRangeAreRefused)
{
    QDateTime d;
    EXPECT_TRUE(default_detail::read(json(1e9), d));
    EXPECT_EQ(d, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(1000000000));
    // QDateTime counts milliseconds in 64 bits. 1e17 seconds are 1e20 milliseconds, above the
    // limit of about 9.2e18, so even this finite value has to be refused.
    for (const double seconds : {1e300, -1e300, 1e17})
        EXPECT_FALSE(default_detail::read(json(seconds), d)) << seconds;
}

TEST(Default, DateDecodesSecondsSince2001OrNow)
{
    testsupport::ManualClock clock;
    const auto d = json(0).get<Default<QDateTime>>().wrappedValue;
    EXPECT_EQ(d.toUTC(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // The fallback is compared exactly with a second reading of the time, which works only if the
    // clock doesn't advance between the two.
    EXPECT_EQ(json("not a date").get<Default<QDateTime>>().wrappedValue, rt::now());

    json out;
    to_json(out, Default<QDateTime>{QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC)});
    // 2 January 2001 is one day after the reference date: 24 * 3600 = 86400 seconds.
    EXPECT_DOUBLE_EQ(out.get<double>(), 86400.0);
}

#include "core/Default.h"
#include "core/SharedEnums.h"
#include "runtime/Clock.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(CallType, FromRawValue)
{
    EXPECT_EQ(callTypeFromRaw(3), CallType::join_room);
    EXPECT_EQ(callTypeFromRaw(0), CallType::call);
    EXPECT_EQ(callTypeFromRaw(5), CallType::quick_meeting);
    EXPECT_FALSE(callTypeFromRaw(6).has_value());
    EXPECT_FALSE(callTypeFromRaw(-1).has_value());
}

TEST(ReqStatus, CasesCarryTheirPayloads)
{
    EXPECT_EQ(ReqStatus::success(QStringLiteral("modifyName")).type, QStringLiteral("modifyName"));
    const auto f = ReqStatus::failure(QStringLiteral("request_failure"), QStringLiteral("modifyAvatar"));
    EXPECT_EQ(f.kind, ReqStatus::Kind::failure);
    EXPECT_EQ(f.info, QStringLiteral("request_failure"));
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
    EXPECT_FALSE(decodeBool(json(1)));
    EXPECT_EQ(decodeString(json(12)), QString());
    EXPECT_EQ(decodeString(json("x")), QStringLiteral("x"));
    EXPECT_EQ(decodeInt(json(7)), 7);
    EXPECT_EQ(decodeInt(json(7.0)), 7);
    EXPECT_EQ(decodeInt(json(7.5)), 0);
    EXPECT_EQ(decodeInt(json("7")), 0);
    EXPECT_EQ(decodeInt(json(true)), 0);
    EXPECT_EQ(decodeInt(json(4294967296LL)), 0); // out of range
    EXPECT_DOUBLE_EQ(decodeDouble(json(2)), 2.0);
    EXPECT_EQ((json::parse("[1,2]").get<Default<std::vector<int>>>().wrappedValue), (std::vector<int>{1, 2}));
    EXPECT_TRUE((json::parse("[1,\"x\"]").get<Default<std::vector<int>>>().wrappedValue.empty()));
}

TEST(Default, DateDecodesSecondsSince2001OrNow)
{
    testsupport::ManualClock clock;
    const auto d = json(0).get<Default<QDateTime>>().wrappedValue;
    EXPECT_EQ(d.toUTC(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(json("not a date").get<Default<QDateTime>>().wrappedValue, rt::now());

    json out;
    to_json(out, Default<QDateTime>{QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC)});
    EXPECT_DOUBLE_EQ(out.get<double>(), 86400.0);
}

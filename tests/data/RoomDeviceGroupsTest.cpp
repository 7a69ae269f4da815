#include "data/RoomDeviceGroups.h"
#include "data/ShareScreenDevice.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

json interval(const char* start)
{
    return json{{"startTime", start},        {"endTime", "202406051100"}, {"scheduleNumber", "81234567"},
                {"scheduleName", "Standup"}, {"timeZone", "UTC+08:00"}};
}

json device(const char* id, json intervals = json::array())
{
    return json{{"deviceId", id}, {"deviceName", std::string("Room ") + id}, {"joinPsw", ""},
                {"timeZones", std::move(intervals)}};
}

json group(int id, json children = json::array(), json devices = json::array())
{
    return json{{"groupId", id}, {"groupName", "Floor " + std::to_string(id)},
                {"children", std::move(children)}, {"deviceSchedules", std::move(devices)}};
}

// Floor 1 > Floor 2 > Floor 3, devices on each level.
json threeLevels()
{
    const json third = group(3, json::array(), json::array({device("3001", json::array({interval("202406051000")}))}));
    const json second = group(2, json::array({third}), json::array({device("2001")}));
    return group(1, json::array({second}), json::array({device("1001"), device("1002")}));
}

} // namespace

TEST(RoomDeviceGroups, ThreeLevelsDecodeWithTheSameRules)
{
    QString error;
    const auto root = RoomDeviceGroups::decode(threeLevels(), &error);
    ASSERT_TRUE(root) << error.toStdString();
    EXPECT_EQ(root->groupId, 1);
    ASSERT_EQ(root->deviceSchedules.size(), 2u);
    ASSERT_EQ(root->children.size(), 1u);
    const auto& second = root->children[0];
    EXPECT_EQ(second->groupName, QStringLiteral("Floor 2"));
    ASSERT_EQ(second->children.size(), 1u);
    const auto& third = second->children[0];
    EXPECT_EQ(third->groupId, 3);
    EXPECT_TRUE(third->children.empty());
    ASSERT_EQ(third->deviceSchedules.size(), 1u);
    const auto& room = third->deviceSchedules[0];
    EXPECT_EQ(room->deviceId, QStringLiteral("3001"));
    ASSERT_EQ(room->timeZones.size(), 1u);
    EXPECT_EQ(room->timeZones[0]->startTime, QStringLiteral("202406051000"));
    EXPECT_FALSE(room->timeZones[0]->timeZoneId); // absent key stays absent
    EXPECT_EQ(root->encode(), threeLevels());

    // The same fault at the third level fails the whole tree.
    json broken = threeLevels();
    broken["children"][0]["children"][0]["deviceSchedules"][0]["timeZones"][0].erase("scheduleName");
    EXPECT_FALSE(RoomDeviceGroups::decode(broken, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("scheduleName"))) << error.toStdString();
    broken = threeLevels();
    broken["children"][0]["children"][0]["groupId"] = "3";
    EXPECT_FALSE(RoomDeviceGroups::decode(broken));
}

TEST(RoomDeviceGroups, DecodeTable)
{
    auto with = [](const char* key, json value) {
        json j = group(7, json::array(), json::array({device("1"), device("2")}));
        j[key] = std::move(value);
        return j;
    };
    auto without = [](const char* key) {
        json j = group(7);
        j.erase(key);
        return j;
    };
    const struct {
        const char* name;
        json value;
        bool decodes;
    } cases[] = {
        {"two devices, no sub-groups", with("extra", true), true},
        {"largest id", with("groupId", 2147483647), true},
        {"smallest id", with("groupId", -2147483648LL), true},
        {"no children", without("children"), false},
        {"no deviceSchedules", without("deviceSchedules"), false},
        {"no groupId", without("groupId"), false},
        {"id beyond 32 bits", with("groupId", 2147483648LL), false},
        {"id below 32 bits", with("groupId", -2147483649LL), false},
        {"id as text", with("groupId", "7"), false},
        {"id as fraction", with("groupId", 7.5), false},
        {"id as Boolean", with("groupId", true), false},
        {"children null", with("children", nullptr), false},
        {"children not an array", with("children", json::object()), false},
        {"child not an object", with("children", json::array({1})), false},
        {"device without timeZones", with("deviceSchedules", json::array({json{{"deviceId", "1"}, {"deviceName", "A"}, {"joinPsw", ""}}})), false},
    };
    for (const auto& c : cases) {
        QString error;
        const auto decoded = RoomDeviceGroups::decode(c.value, &error);
        EXPECT_EQ(decoded != nullptr, c.decodes) << c.name << ": " << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.decodes) << c.name;
    }
    const auto twoDevices = RoomDeviceGroups::decode(cases[0].value);
    ASSERT_TRUE(twoDevices);
    EXPECT_TRUE(twoDevices->children.empty());
    EXPECT_EQ(twoDevices->deviceSchedules.size(), 2u);
}

TEST(RoomDeviceGroups, DeepNestingIsRefusedNotOverflowed)
{
    json deepest = group(0);
    for (int level = 1; level < 100000; ++level) {
        json parent = json::object();
        parent["groupId"] = level;
        parent["groupName"] = "g";
        parent["deviceSchedules"] = json::array();
        parent["children"] = json::array();
        parent["children"].push_back(std::move(deepest));
        deepest = std::move(parent);
    }
    QString error;
    EXPECT_FALSE(RoomDeviceGroups::decode(deepest, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nested"))) << error.left(200).toStdString();

    json allowed = group(0);
    for (int level = 1; level < RoomDeviceGroups::maxDepth; ++level)
        allowed = group(level, json::array({std::move(allowed)}));
    EXPECT_TRUE(RoomDeviceGroups::decode(allowed));
}

TEST(RoomDeviceGroups, RecordsMadeWithoutDecoding)
{
    const RoomDeviceGroups group;
    EXPECT_EQ(group.groupId, 0);
    EXPECT_TRUE(group.groupName.isEmpty() && group.children.empty() && group.deviceSchedules.empty());

    const TimeZoneSchedule schedule;
    ASSERT_TRUE(schedule.timeZoneId); // present and empty, not absent
    EXPECT_TRUE(schedule.timeZoneId->isEmpty());
    EXPECT_EQ(schedule.encode().at("timeZoneId"), "");
}

TEST(DeviceSchedule, GroupNameIsNeverCoded)
{
    json j = device("42", json::array({interval("202406051000")}));
    j["groupName"] = "From the reply";
    const auto decoded = DeviceSchedule::decode(j);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->groupName.isEmpty());
    decoded->groupName = QStringLiteral("Floor 1");
    const json encoded = decoded->encode();
    EXPECT_FALSE(encoded.contains("groupName"));
    EXPECT_EQ(encoded, device("42", json::array({interval("202406051000")})));
}

TEST(TimeZoneSchedule, OptionalZoneIdentifier)
{
    json j = interval("202406051000");
    EXPECT_FALSE(TimeZoneSchedule::decode(j)->timeZoneId);
    j["timeZoneId"] = nullptr;
    EXPECT_FALSE(TimeZoneSchedule::decode(j)->timeZoneId);
    j["timeZoneId"] = "Asia/Shanghai";
    EXPECT_EQ(TimeZoneSchedule::decode(j)->timeZoneId, QStringLiteral("Asia/Shanghai"));
    j["timeZoneId"] = 8;
    EXPECT_FALSE(TimeZoneSchedule::decode(j));
}

TEST(ShareScreenDevice, DecodeTable)
{
    const json good = {{"ip", "192.168.1.20"}, {"port", "9000"}, {"num", "70001"}, {"nick", "Board room"}};
    auto with = [&](const char* key, json value) {
        json j = good;
        j[key] = std::move(value);
        return j;
    };
    auto without = [&](const char* key) {
        json j = good;
        j.erase(key);
        return j;
    };
    const struct {
        const char* name;
        json value;
        bool decodes;
    } cases[] = {
        {"four strings", good, true},
        {"empty strings", with("nick", ""), true},
        {"extra key", with("model", "X1"), true},
        {"port as number", with("port", 9000), false},
        {"num as number", with("num", 70001), false},
        {"no nick", without("nick"), false},
        {"ip null", with("ip", nullptr), false},
        {"not an object", json::array(), false},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(ShareScreenDevice::decode(c.value, &error).has_value(), c.decodes) << c.name;
        EXPECT_EQ(error.isEmpty(), c.decodes) << c.name;
    }
    const auto device = ShareScreenDevice::decode(good);
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, (ShareScreenDevice{QStringLiteral("192.168.1.20"), QStringLiteral("9000"),
                                          QStringLiteral("70001"), QStringLiteral("Board room")}));
    EXPECT_EQ(device->encode(), good);
}

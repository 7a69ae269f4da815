#include "core/Log.h"
#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "data/RoomConfig.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QSettings>

using nlohmann::json;

namespace {

class RoomConfigTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings(UserDefaults::filePath(), QSettings::IniFormat).clear(); }
    void TearDown() override { QSettings(UserDefaults::filePath(), QSettings::IniFormat).clear(); }

    QStringList errorLines() const { return log.withFlag(Log::error); }

    testsupport::LogLines log;
};

RoomConfig withRoomId(std::optional<QString> roomId)
{
    RoomConfig config;
    config.roomId = std::move(roomId);
    return config;
}

json reply(const json& room) { return json{{"code", 0}, {"data", {{"room", room}}}}; }

} // namespace

TEST_F(RoomConfigTest, DecodeTable)
{
    const struct {
        const char* name;
        json room;
        bool decodes;
    } cases[] = {
        {"full",
         {{"roomName", "Ann's room"}, {"roomId", "81234567"}, {"joinPsw", "1234"}, {"hostPsw", "9999"},
          {"syncHistoryConference", true}, {"unknown", 1}},
         true},
        {"empty", json::object(), true},
        {"nulls", {{"roomId", nullptr}, {"syncHistoryConference", nullptr}}, true},
        {"password as number", {{"joinPsw", 1234}}, false},
        {"switch as text", {{"syncHistoryConference", "true"}}, false},
        {"switch as number", {{"syncHistoryConference", 1}}, false},
        {"not an object", json::array(), false},
    };
    for (const auto& c : cases) {
        QString error;
        const auto config = RoomConfig::decode(c.room, &error);
        EXPECT_EQ(config.has_value(), c.decodes) << c.name;
        EXPECT_EQ(error.isEmpty(), c.decodes) << c.name;
    }
    const auto full = RoomConfig::decode(cases[0].room);
    ASSERT_TRUE(full);
    json expected = cases[0].room;
    expected.erase("unknown");
    EXPECT_EQ(full->encode(), expected);
    EXPECT_EQ(RoomConfig::decode(cases[2].room)->encode(), json::object());
}

TEST_F(RoomConfigTest, LoginReplyDrivesTheHistorySetting)
{
    // Absent switch removes the setting.
    Settings::setSyncHistoryRecord(true);
    auto config = RoomConfig::applyLoginReply(reply(json::object()));
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, RoomConfig{});
    EXPECT_FALSE(UserDefaults::contains(QString::fromLatin1(Settings::SyncHistoryRecord)));

    // false is stored, not removed.
    config = RoomConfig::applyLoginReply(reply({{"syncHistoryConference", false}, {"roomId", "555"}}));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->roomId, QStringLiteral("555"));
    EXPECT_TRUE(UserDefaults::contains(QString::fromLatin1(Settings::SyncHistoryRecord)));
    EXPECT_FALSE(Settings::syncHistoryRecord());

    config = RoomConfig::applyLoginReply(reply({{"syncHistoryConference", true}}));
    ASSERT_TRUE(config);
    EXPECT_TRUE(Settings::syncHistoryRecord());
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(RoomConfigTest, LoginReplyFailuresKeepTheCachedRecord)
{
    Settings::setSyncHistoryRecord(true);
    const struct {
        const char* name;
        json reply;
        bool logged;
    } cases[] = {
        {"no data", {{"code", 0}}, false},
        {"no room", {{"data", json::object()}}, false},
        {"room is text", {{"data", {{"room", "x"}}}}, false},
        {"reply not an object", json("text"), false},
        {"password as number", reply({{"joinPsw", 1234}, {"syncHistoryConference", false}}), true},
    };
    for (const auto& c : cases) {
        log.clear();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(RoomConfig::applyLoginReply(c.reply)) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(errorLines().size(), c.logged ? 1u : 0u) << c.name;
        if (c.logged) {
            EXPECT_TRUE(errorLines().front().contains(QStringLiteral("RoomConfig配置信息获取失败")));
            EXPECT_NE(out.find("joinPsw"), std::string::npos) << out;
        }
        EXPECT_TRUE(Settings::syncHistoryRecord()) << c.name; // untouched
    }

    // The quieter reading used by the preferences page tells the two failures apart.
    QString error;
    EXPECT_FALSE(RoomConfig::fromUserConfigReply(json{{"data", json::object()}}, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(RoomConfig::fromUserConfigReply(reply({{"roomId", 5}}), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(RoomConfigTest, PersonalRoomNumber)
{
    const struct {
        const char* name;
        std::optional<RoomConfig> record;
        const char* user;
        const char* number;
        std::optional<QString> roomIdAfter;
    } cases[] = {
        {"cached number wins", withRoomId(QStringLiteral("777")), "123", "777", QStringLiteral("777")},
        {"empty cached number", withRoomId(QString()), "123", "123", QStringLiteral("123")},
        {"absent cached number", RoomConfig{}, "123", "123", QStringLiteral("123")},
        {"nothing known", withRoomId(QString()), "", "0", QStringLiteral("0")},
        {"no record", std::nullopt, "123", "123", std::nullopt},
        {"no record, no user", std::nullopt, "", "0", std::nullopt},
    };
    for (const auto& c : cases) {
        auto record = c.record;
        const QString number = RoomConfig::personalRoomNumber(record ? &*record : nullptr, QString::fromUtf8(c.user));
        EXPECT_EQ(number, QString::fromUtf8(c.number)) << c.name;
        if (record) {
            EXPECT_EQ(record->roomId, c.roomIdAfter) << c.name;
        }
    }
}

TEST_F(RoomConfigTest, JoinPasswordChangeNotifiesEvenWithoutRecord)
{
    int posts = 0;
    auto observation = rt::NotificationCenter::defaultCenter().observe(
        k_JoinPsw_Changed_Notify_Name, nullptr, [&](const rt::Notification&) { ++posts; });

    RoomConfig::changeJoinPassword(nullptr, QStringLiteral("4321"));
    EXPECT_EQ(posts, 1);

    RoomConfig record;
    record.joinPsw = QStringLiteral("1111");
    std::optional<QString> seen;
    auto reader = rt::NotificationCenter::defaultCenter().observe(
        k_JoinPsw_Changed_Notify_Name, nullptr, [&](const rt::Notification&) { seen = record.joinPsw; });
    RoomConfig::changeJoinPassword(&record, QStringLiteral("4321"));
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(seen, QStringLiteral("4321")); // observers see the new password
    observation.dispose();
    reader.dispose();
}

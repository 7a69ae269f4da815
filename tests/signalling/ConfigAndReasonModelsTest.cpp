#include "ModelFixtures.h"

#include "signalling/models/BizSwitchCfg.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/Participants.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/Server_url.h"
#include "signalling/models/Sys_config.h"
#include "signalling/models/UserReasonItem.h"
#include "signalling/models/XmppConfigItem.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

using nlohmann::json;

using testsupport::q;

namespace {

} // namespace

TEST(XmppConfigItem, MissingPartsArePresentWithDefaults)
{
    const auto config = XmppConfigItem::modelObjectWithDictionary(
        {{"sys_config", {{"yoq_ntp_server", "ntp.example.net"}, {"ver", "7"}, {"api_qry_avcfg", "/avcfg"}}}});
    ASSERT_TRUE(config->bizSwitchCfg && config->sys_config && config->server_url);
    EXPECT_FALSE(config->bizSwitchCfg->memberInfo);
    EXPECT_FALSE(config->bizSwitchCfg->callQuality);
    EXPECT_FALSE(config->server_url->url_upgrade);
    EXPECT_EQ(config->sys_config->yoq_ntp_server, q("ntp.example.net"));
    EXPECT_EQ(config->sys_config->kms_level, 0);

    EXPECT_EQ(config->dictionaryRepresentation(),
              json({{"bizSwitchCfg", {{"memberInfo", false}, {"callQuality", false}}},
                    {"sys_config",
                     {{"yoq_ntp_server", "ntp.example.net"}, {"ver", "7"}, {"api_qry_avcfg", "/avcfg"}, {"kms_level", 0}}},
                    {"server_url", json::object()}}));
}

TEST(XmppConfigItem, SwitchesAndLevelFollowTheReadingRules)
{
    const auto config = XmppConfigItem::modelObjectWithDictionary(
        {{"bizSwitchCfg", {{"memberInfo", "1"}, {"callQuality", "0"}}},
         {"sys_config", {{"kms_level", "12"}}},
         {"server_url", {{"url_upgrade", "https://up.example.net/a"}}}});
    EXPECT_TRUE(config->bizSwitchCfg->memberInfo);
    EXPECT_FALSE(config->bizSwitchCfg->callQuality);
    EXPECT_EQ(config->sys_config->kms_level, 12);
    EXPECT_EQ(config->server_url->url_upgrade, q("https://up.example.net/a"));

    const json written = config->dictionaryRepresentation();
    EXPECT_EQ(written["bizSwitchCfg"]["memberInfo"], true);
    EXPECT_EQ(written["sys_config"]["kms_level"], 12);
}

TEST(UserReasonItem, AMemberCausedChangeCarriesStatusAndMembers)
{
    const auto item = UserReasonItem::modelObjectWithDictionary(
        {{"chg_reason", "user_srs_chg"},
         {"room_status", {{"roomId", "88"}, {"isCloseMic", true}}},
         {"participants_chg", {{{"number", "1001"}, {"isCloseMic", "1"}}, {{"number", "1002"}, {"say", "hi"}}}}});
    EXPECT_EQ(item->room_status->roomId, q("88"));
    EXPECT_TRUE(item->room_status->isCloseMic);
    ASSERT_TRUE(item->participants_chg);
    ASSERT_EQ(item->participants_chg->size(), 2u);
    EXPECT_TRUE(item->participants_chg->at(0)->isCloseMic);
    EXPECT_EQ(item->participants_chg->at(1)->say, q("hi"));
    EXPECT_FALSE(item->dictionaryRepresentation().contains("chg_reason"));
}

TEST(OtherReasonItem, EachListIsFilledOnlyFromAnArray)
{
    const struct {
        const char* name;
        json table;
        int join, leave, chg; // -1: absent
    } cases[] = {
        {"join", {{"chg_reason", "join_room"}, {"participants_join", {{{"number", "1001"}}}}}, 1, -1, -1},
        {"leave as an object", {{"participants_leave", json::object()}}, -1, -1, -1},
        {"changed, empty", {{"participants_chg", json::array()}}, -1, -1, 0},
        {"changed", {{"participants_chg", {{{"number", "1"}}, {{"number", "2"}}}}}, -1, -1, 2},
        {"all", {{"participants_join", {1}}, {"participants_leave", {{{"number", "3"}}}}, {"participants_chg", {2, 3}}},
         1, 1, 2},
    };
    const auto size = [](const auto& list) { return list ? int(list->size()) : -1; };
    for (const auto& c : cases) {
        const auto item = OtherReasonItem::modelObjectWithDictionary(c.table);
        ASSERT_TRUE(item->room_status) << c.name;
        EXPECT_FALSE(item->room_status->roomId) << c.name;
        EXPECT_EQ(size(item->participants_join), c.join) << c.name;
        EXPECT_EQ(size(item->participants_leave), c.leave) << c.name;
        EXPECT_EQ(size(item->participants_chg), c.chg) << c.name;

        const json written = item->dictionaryRepresentation();
        EXPECT_TRUE(written.contains("room_status")) << c.name;
        const std::pair<const char*, int> lists[] = {
            {"participants_join", c.join}, {"participants_leave", c.leave}, {"participants_chg", c.chg}};
        for (const auto& [key, count] : lists) {
            EXPECT_EQ(written.contains(key), count >= 0) << c.name << " " << key;
            if (count >= 0) {
                EXPECT_EQ(int(written[key].size()), count) << c.name << " " << key;
            }
        }
    }
}

TEST(OtherReasonItem, ChangedMembersAreReadAndWrittenLikeTheOthers)
{
    const auto item = OtherReasonItem::modelObjectWithDictionary(
        {{"room_status", {{"obj", "1002"}}},
         {"participants_chg", {{{"number", "1002"}, {"idType", "cohost"}}}}});
    EXPECT_EQ(item->room_status->obj, q("1002"));
    ASSERT_TRUE(item->participants_chg);
    EXPECT_EQ(item->participants_chg->at(0)->idType, q("cohost"));
    EXPECT_EQ(item->dictionaryRepresentation()["participants_chg"][0]["idType"], "cohost");
}

#include "ModelFixtures.h"

#include "signalling/models/Invitees.h"
#include "signalling/models/Participants.h"
#include "signalling/models/Resolution.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppRoomItem.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

using nlohmann::json;

using testsupport::q;

namespace {

} // namespace

TEST(Room_status, EveryKeyLandsInItsField)
{
    const auto s = Room_status::modelObjectWithDictionary(fixtures::roomStatus());
    const struct {
        std::optional<QString> Room_status::*field;
        const char* text;
    } texts[] = {
        {&Room_status::sessionId, "sessionId-text"},
        {&Room_status::roomId, "roomId-text"},
        {&Room_status::roomName, "roomName-text"},
        {&Room_status::password, "password-text"},
        {&Room_status::creator, "creator-text"},
        {&Room_status::creatorUsername, "creatorUsername-text"},
        {&Room_status::roomMode, "roomMode-text"},
        {&Room_status::kms_url, "kms_url-text"},
        {&Room_status::host, "host-text"},
        {&Room_status::presenter, "presenter-text"},
        {&Room_status::maxWin, "maxWin-text"},
        {&Room_status::chatPermission, "chatPermission-text"},
        {&Room_status::obj, "obj-text"},
        {&Room_status::srsUrl, "srs_url-text"},
        {&Room_status::srsPort, "srs_http_api_port-text"},
    };
    for (const auto& t : texts)
        EXPECT_EQ((*s).*t.field, q(t.text)) << t.text;
    const std::pair<std::int64_t Room_status::*, std::int64_t> integers[] = {
        {&Room_status::createWay, 1}, {&Room_status::kmsLevel, 2}, {&Room_status::personNumMax, 3},
        {&Room_status::publisherNumMax, 4}, {&Room_status::winMode, 5}};
    for (const auto& [field, value] : integers)
        EXPECT_EQ((*s).*field, value);
    for (bool Room_status::*flag : {&Room_status::isHideWin, &Room_status::isCloseMic, &Room_status::isCloseInOutSound,
                                    &Room_status::hostAccessLock, &Room_status::joinLock, &Room_status::psLock})
        EXPECT_TRUE((*s).*flag);
}

TEST(Room_status, ServerAddressUsesTheServiceKeys)
{
    const auto s = Room_status::modelObjectWithDictionary(
        {{"srs_url", "10.1.1.1"}, {"srs_http_api_port", "1985"}, {"srsUrl", "ignored"}, {"srsPort", "1"}});
    EXPECT_EQ(s->srsUrl, q("10.1.1.1"));
    EXPECT_EQ(s->srsPort, q("1985"));

    s->srsUrl = q("10.2.2.2"); // as a room change moves the room
    const json written = s->dictionaryRepresentation();
    EXPECT_EQ(written["srs_url"], "10.2.2.2");
    EXPECT_EQ(written["srs_http_api_port"], "1985");
    EXPECT_FALSE(written.contains("srsUrl"));
    EXPECT_FALSE(written.contains("srsPort"));
}

TEST(Room_status, MemberListsStayAsReceived)
{
    const json cohost = json::array({"1001", "1002"});
    const json participants = json::array({{{"number", "1001"}, {"joinLock", true}}, "odd"});
    const auto s = Room_status::modelObjectWithDictionary({{"cohost", cohost}, {"participants", participants}});
    ASSERT_TRUE(s->cohost);
    EXPECT_EQ(*s->cohost, cohost);
    const json written = s->dictionaryRepresentation();
    EXPECT_EQ(written["cohost"], cohost);
    EXPECT_EQ(written["participants"], participants);
}

TEST(RoomInfo, StatusIsAlwaysPresentAndListsOnlyFromArrays)
{
    const struct {
        const char* name;
        json table;
        std::optional<std::size_t> members; // nothing: the list is absent
        json writtenMembers;                // null: not written
    } cases[] = {
        {"no status, no list", json::object(), std::nullopt, nullptr},
        {"status null", {{"room_status", nullptr}}, std::nullopt, nullptr},
        {"status not an object", {{"room_status", "x"}, {"participants_exist", json::object()}}, std::nullopt, nullptr},
        {"empty list", {{"participants_exist", json::array()}}, 0, json::array()},
        {"list with a non-object",
         {{"participants_exist", json::array({{{"number", "1"}}, 5, {{"number", "3"}}})}},
         3,
         json::array({Participants(json{{"number", "1"}}).dictionaryRepresentation(),
                      Participants().dictionaryRepresentation(),
                      Participants(json{{"number", "3"}}).dictionaryRepresentation()})},
    };
    for (const auto& c : cases) {
        const auto info = RoomInfo::modelObjectWithDictionary(c.table);
        ASSERT_TRUE(info->room_status) << c.name;
        EXPECT_FALSE(info->room_status->host) << c.name;
        EXPECT_FALSE(info->room_status->joinLock) << c.name;
        EXPECT_EQ(info->participants_exist.has_value(), c.members.has_value()) << c.name;
        if (c.members && info->participants_exist) {
            EXPECT_EQ(info->participants_exist->size(), *c.members) << c.name;
            for (const auto& member : *info->participants_exist)
                EXPECT_TRUE(member) << c.name;
        }
        const json written = info->dictionaryRepresentation();
        EXPECT_EQ(written["room_status"], Room_status().dictionaryRepresentation()) << c.name;
        EXPECT_EQ(written.contains("participants_exist"), !c.writtenMembers.is_null()) << c.name;
        if (!c.writtenMembers.is_null()) {
            EXPECT_EQ(written["participants_exist"], c.writtenMembers) << c.name;
        }
        EXPECT_FALSE(written.contains("invitees")) << c.name;
    }
}

TEST(RoomInfo, MembersAndInviteesBecomeModelsInOrder)
{
    const auto info = RoomInfo::modelObjectWithDictionary(
        {{"room_status", {{"host", "1001"}, {"cohost", {"1002"}}}},
         {"participants_exist", {{{"number", "1001"}, {"idType", "host"}}, {{"number", "1002"}, {"isPlay", 1}}}},
         {"invitees", {{{"number", "2001"}}}}});
    EXPECT_EQ(info->room_status->host, q("1001"));
    ASSERT_TRUE(info->participants_exist);
    ASSERT_EQ(info->participants_exist->size(), 2u);
    EXPECT_EQ(info->participants_exist->at(0)->idType, q("host"));
    EXPECT_EQ(info->participants_exist->at(1)->number, q("1002"));
    EXPECT_TRUE(info->participants_exist->at(1)->isPlay);
    ASSERT_TRUE(info->invitees);
    ASSERT_EQ(info->invitees->size(), 1u);
    EXPECT_EQ(info->invitees->at(0)->number, q("2001"));

    // The meeting layer drops a member; a null entry has no table and is skipped.
    info->participants_exist->erase(info->participants_exist->begin());
    info->participants_exist->push_back(nullptr);
    const json written = info->dictionaryRepresentation();
    ASSERT_EQ(written["participants_exist"].size(), 1u);
    EXPECT_EQ(written["participants_exist"][0]["number"], "1002");
}

TEST(XmppRoomItem, ReadsItsFieldsAndKeepsTheMemberListRaw)
{
    const auto room = XmppRoomItem::modelObjectWithDictionary(
        {{"roomId", "88"}, {"joinTime", "20240102030405"}, {"personNumMax", "50"}, {"joinLock", "1"},
         {"participants", {{{"number", "1"}, {"isPlay", "1"}}}}, {"srs_url", "not a field here"}});
    EXPECT_EQ(room->roomId, q("88"));
    EXPECT_EQ(room->joinTime, q("20240102030405"));
    EXPECT_EQ(room->personNumMax, 50);
    EXPECT_TRUE(room->joinLock);
    ASSERT_TRUE(room->participants);
    EXPECT_EQ((*room->participants)[0]["isPlay"], "1");
    EXPECT_FALSE(room->dictionaryRepresentation().contains("srs_url"));
}

TEST(Resolution, KeepsTheSizeAsText)
{
    const auto r = Resolution::modelObjectWithDictionary({{"width", 1280}, {"height", "720"}});
    EXPECT_EQ(r->width, q("1280"));
    EXPECT_EQ(r->height, q("720"));
    EXPECT_EQ(r->dictionaryRepresentation(), json({{"width", "1280"}, {"height", "720"}}));
}

/*
 * Feeds small JSON objects to the join, invitation and video-address models and checks the fields
 * read from them and, for the first two, the JSON written back. The tests fix which nested parts
 * exist even when the input lacks them, which values are converted to numbers, booleans or text,
 * and which stay raw JSON. The role test starts from a parsed join reply and edits its room status
 * in place, to see when a number counts as host or co-host.
 */
#include "ModelFixtures.h"

#include "signalling/models/Participants.h"
#include "signalling/models/Resolution.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/RoomRole.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppInviteRoomItemCoturn.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppRemoteVideoUrlItem.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

using nlohmann::json;

using testsupport::q;

namespace {

} // namespace

TEST(XmppJoinRoomItem, NestedPartsAreAlwaysPresent)
{
    const auto join = XmppJoinRoomItem::modelObjectWithDictionary(
        {{"return_code", 1},
         {"roomInfo",
          {{"room_status", {{"roomId", "88"}, {"srs_url", "10.0.0.1"}, {"srs_http_api_port", "1985"}}},
           {"participants_exist", {{{"number", "1001"}}}}}}});
    // The input has neither myself_info nor resolution, yet both must exist with their fields
    // unset, so readers can go through them without a null check. The relay part is the exception
    // and stays null.
    ASSERT_TRUE(join->myself_info);
    ASSERT_TRUE(join->resolution);
    ASSERT_TRUE(join->roomInfo);
    EXPECT_FALSE(join->myself_info->number);
    EXPECT_FALSE(join->resolution->width);
    EXPECT_EQ(join->roomInfo->room_status->roomId, q("88"));
    // Read from srs_http_api_port; the key and the field have different names.
    EXPECT_EQ(join->roomInfo->room_status->srsPort, q("1985"));
    EXPECT_EQ(join->roomInfo->participants_exist->at(0)->number, q("1001"));
    EXPECT_FALSE(join->coturn);

    const json written = join->dictionaryRepresentation();
    // An absent part must be written just as a default-built one is, whatever that model chooses
    // to write for unset fields.
    EXPECT_EQ(written["myself_info"], Participants().dictionaryRepresentation());
    EXPECT_EQ(written["resolution"], json::object());
    EXPECT_FALSE(written.contains("return_code")); // a status beside the model, not a field
    EXPECT_FALSE(written.contains("coturn"));

    // A refused join brings no roomInfo at all, and the path down to room_status must still be
    // there. The && chain stops at the first null, so a missing part fails the check instead of
    // crashing.
    const auto failed = XmppJoinRoomItem::modelObjectWithDictionary({{"return_code", 0}, {"result_code", "joinLock"}});
    EXPECT_TRUE(failed->myself_info && failed->resolution && failed->roomInfo && failed->roomInfo->room_status);
}

TEST(XmppJoinRoomItem, RelayDescriptionIsKeptAsReceived)
{
    // An object, a text and an array: the relay description has no fixed shape here and must come
    // back unconverted.
    const struct {
        const char* name;
        json coturn;
    } cases[] = {
        {"object", {{"stun", "stun:1.2.3.4:3478"}, {"turn", {{"urls", {"turn:a"}}, {"credential", "c"}}}}},
        {"text", "stun:1.2.3.4:3478"},
        {"array", json::array({1, "x"})},
    };
    for (const auto& c : cases) {
        const auto join = XmppJoinRoomItem::modelObjectWithDictionary({{"coturn", c.coturn}});
        ASSERT_TRUE(join->coturn) << c.name;
        EXPECT_EQ(*join->coturn, c.coturn) << c.name;
        EXPECT_EQ(join->dictionaryRepresentation()["coturn"], c.coturn) << c.name;
    }
}

TEST(XmppJoinRoomItem, TopLevelFieldsSurviveReadingAndWriting)
{
    // Level arrives as the text "2" and is read and written as the number 2; isCloseMic arrives as
    // "true" and becomes a real boolean.
    const auto join = XmppJoinRoomItem::modelObjectWithDictionary(
        {{"idType", "cohost"}, {"level", "2"}, {"joinIdx", 5}, {"isCloseMic", "true"},
         {"rCreateTime", "20240102030405"}, {"myself_info", {{"number", "1001"}, {"idType", "cohost"}}}});
    EXPECT_EQ(join->idType, q("cohost"));
    EXPECT_EQ(join->level, 2);
    EXPECT_EQ(join->joinIdx, 5);
    EXPECT_TRUE(join->isCloseMic);
    EXPECT_EQ(join->rCreateTime, q("20240102030405"));
    EXPECT_EQ(join->myself_info->number, q("1001"));

    const json written = join->dictionaryRepresentation();
    EXPECT_EQ(written["rCreateTime"], "20240102030405");
    EXPECT_EQ(written["idType"], "cohost");
    EXPECT_EQ(written["level"], 2);
    EXPECT_EQ(written["isCloseMic"], true);
    EXPECT_EQ(written["myself_info"]["idType"], "cohost");
}

TEST(XmppInviteRoomItem, RelayPartIsAModelAndMemberListsStayRaw)
{
    // The key notAMemberField survives only if the list is kept raw rather than rebuilt from
    // member models.
    const json members = json::array({{{"number", "1001"}, {"notAMemberField", 1}}});
    const auto invite = XmppInviteRoomItem::modelObjectWithDictionary(
        {{"roomId", "88"}, {"roomName", "Weekly"}, {"kmsLevel", "3"}, {"isP2P", 0}, {"isMultiCastAllowed", "1"},
         {"participants_exist", members}, {"invitees", {{"number", "2002"}}}});
    ASSERT_TRUE(invite->coturn);
    EXPECT_FALSE(invite->coturn->stun);
    EXPECT_FALSE(invite->coturn->turn);
    EXPECT_EQ(invite->kmsLevel, 3);
    EXPECT_FALSE(invite->isP2P);
    EXPECT_TRUE(invite->isMultiCastAllowed);
    ASSERT_TRUE(invite->participants_exist);
    EXPECT_EQ(*invite->participants_exist, members);

    const json written = invite->dictionaryRepresentation();
    EXPECT_EQ(written["coturn"], json::object());
    EXPECT_EQ(written["participants_exist"], members);
    EXPECT_EQ(written["invitees"], json({{"number", "2002"}})); // not an array, kept all the same

    // In an invitation the relay part is a model with stun and turn, so the extra key is lost on
    // writing, unlike the raw relay part of a join reply.
    const auto withRelay = XmppInviteRoomItem::modelObjectWithDictionary(
        {{"coturn", {{"stun", "stun:a:3478"}, {"turn", "turn:b:3478"}, {"extra", 1}}}});
    EXPECT_EQ(withRelay->coturn->stun, q("stun:a:3478"));
    EXPECT_EQ(withRelay->coturn->turn, q("turn:b:3478"));
    EXPECT_EQ(withRelay->dictionaryRepresentation()["coturn"],
              json({{"stun", "stun:a:3478"}, {"turn", "turn:b:3478"}}));
}

TEST(XmppRemoteVideoUrlItem, ReadsTheAddressAndTheResultFlag)
{
    // Null and an array count as false instead of raising an error, so a malformed result reads as
    // a failure.
    const struct {
        json returnCode;
        bool expected;
    } cases[] = {{"0", false}, {1, true}, {"1", true}, {nullptr, false}, {json::array(), false}};
    for (const auto& c : cases) {
        const auto item = XmppRemoteVideoUrlItem::modelObjectWithDictionary(
            {{"number", "1001"}, {"pullStreamIp", "10.0.0.3"}, {"pullStreamPort", 1985}, {"return_code", c.returnCode}});
        EXPECT_EQ(item->return_code, c.expected) << c.returnCode.dump();
        EXPECT_EQ(item->number, q("1001"));
        EXPECT_EQ(item->pullStreamIp, q("10.0.0.3"));
        EXPECT_EQ(item->pullStreamPort, q("1985"));
    }
}

TEST(RoomRole, HostOrCohostByTheOwnNumber)
{
    auto room = XmppJoinRoomItem::modelObjectWithDictionary(
        {{"roomInfo", {{"room_status", {{"roomId", "88"}, {"host", ""}}}}}});
    // A reference into the room, so the changes below are seen by the calls that get room.get().
    auto& status = *room->roomInfo->room_status;
    EXPECT_FALSE(isHostOrCohost(nullptr, q("100")));
    EXPECT_FALSE(isHostOrCohost(room.get(), q("100")));
    // A room without a host is nobody's, an empty own number least of all.
    EXPECT_FALSE(isHostOrCohost(room.get(), QString()));
    status.host = q("100");
    status.cohost = std::make_shared<const json>(json::array({"100"}));
    EXPECT_TRUE(isHostOrCohost(room.get(), q("100")));
    // With the host moved to another number, only the co-host list can make the next check true.
    // The check for "10" then shows that part of "100" is no match.
    status.host = q("200");
    EXPECT_TRUE(isHostOrCohost(room.get(), q("100")));
    EXPECT_FALSE(isHostOrCohost(room.get(), q("10")));
    // Bad shapes match nothing.
    for (const auto& bad : {json("100"), json::array({100}), json{{"100", true}}}) {
        // In turn: a text that is no list, a list holding the number 100 instead of text, and an
        // object with "100" as a key.
        status.cohost = std::make_shared<const json>(bad);
        EXPECT_FALSE(isHostOrCohost(room.get(), q("100"))) << bad.dump();
    }
}

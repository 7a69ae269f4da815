#include "signalling/XmppSDPItem.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(XmppSDPItem, ReadsTheTenKeysAndNothingElse)
{
    const json offer = {
        {"nickName", "Alice"},
        {"qpNumber", "8001"},
        {"avatarID", "a7"},
        {"mobile", "13800000000"},
        {"stun", "stun:h:3478"},
        {"turn", "turn:h:3478,u,c"},
        {"connectType", "p2p"},
        {"mediaType", "audio"},
        {"sdpType", "offer"},
        {"sdp", "v=0\r\n"},
        // Never read from a message.
        {"sid", "s1"},
        {"jid", "x@y/z"},
        {"videoParamA", {{"a", 1}}},
    };
    const auto item = XmppSDPItem::modelObjectWithDictionary(offer);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->nickName, "Alice");
    EXPECT_EQ(item->mobile, "13800000000");
    EXPECT_EQ(item->mediaType, "audio");
    EXPECT_EQ(item->sdp, "v=0\r\n");
    EXPECT_TRUE(item->sid.isNull());
    EXPECT_TRUE(item->jid.isNull());
    EXPECT_TRUE(item->videoParamA.isNull());
    EXPECT_TRUE(item->videoParamB.isNull());

    json expected = offer;
    for (const char* key : {"sid", "jid", "videoParamA"})
        expected.erase(key);
    // The receiver's own fields never show in the map.
    item->sid = "s1";
    item->jid = "x@y/z";
    EXPECT_EQ(item->dictionaryRepresentation(), expected);
    EXPECT_EQ(XmppSDPItem(item->dictionaryRepresentation()).dictionaryRepresentation(), expected);
}

TEST(XmppSDPItem, NullMissingAndOddValues)
{
    const struct {
        const char* name;
        json input;
        json map;
    } cases[] = {
        {"JSON null is no value", {{"sdp", nullptr}, {"sdpType", "answer"}}, {{"sdpType", "answer"}}},
        {"only sdp", {{"sdp", "v=0"}}, {{"sdp", "v=0"}}},
        {"empty text is kept", {{"mobile", ""}}, {{"mobile", ""}}},
        {"values that are no text",
         {{"qpNumber", 8001}, {"mobile", true}, {"stun", {{"url", "a"}}}, {"turn", json::array()}},
         {{"qpNumber", "8001"}, {"mobile", "1"}, {"stun", R"({"url":"a"})"}, {"turn", "[]"}}},
        {"an array", json::array({{{"sdp", "v=0"}}}), json::object()},
        {"a text", "sdp", json::object()},
        {"null", nullptr, json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmppSDPItem(c.input).dictionaryRepresentation(), c.map);
    }
    EXPECT_TRUE(XmppSDPItem(json{{"sdp", nullptr}}).sdp.isNull());
    EXPECT_TRUE(XmppSDPItem::objectOrNilForKey("sdp", json{{"sdp", nullptr}}).is_null());
    EXPECT_TRUE(XmppSDPItem::objectOrNilForKey("sdp", json::array()).is_null());
}

TEST(XmppSDPItem, DescriptionLeavesOutTurnCredentials)
{
    XmppSDPItem item;
    item.turn = "turn:turn.example.net:3478?transport=udp,alice,turn-Cred-5";
    item.sdp = "v=0";
    const QString text = item.description();
    EXPECT_FALSE(text.contains("turn-Cred-5")) << text.toStdString();
    EXPECT_FALSE(text.contains("alice")) << text.toStdString();
    EXPECT_TRUE(text.contains("turn.example.net")) << text.toStdString();
    EXPECT_TRUE(text.contains("v=0"));
}

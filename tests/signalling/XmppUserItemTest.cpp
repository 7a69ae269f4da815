#include "ModelFixtures.h"

#include "signalling/models/XmppUserItem.h"
#include "signalling/models/XmppUserItemCflag.h"
#include "signalling/models/XmppUserItemMoreInfo.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

using nlohmann::json;

using testsupport::q;

namespace {

std::shared_ptr<XmppUserItem> read(const json& table) { return XmppUserItem::modelObjectWithDictionary(table); }

} // namespace

TEST(XmppUserItem, EveryKeyLandsInItsField)
{
    const auto u = read(fixtures::userItem());
    const std::pair<std::optional<QString> XmppUserItem::*, const char*> texts[] = {
        {&XmppUserItem::stun, "stun"},         {&XmppUserItem::turn, "turn"},
        {&XmppUserItem::stun2, "stun2"},       {&XmppUserItem::turn2, "turn2"},
        {&XmppUserItem::sg, "sg"},             {&XmppUserItem::name, "name"},
        {&XmppUserItem::qpNum, "qpNum"},       {&XmppUserItem::username, "username"},
        {&XmppUserItem::avatarID, "avatarID"}, {&XmppUserItem::nickName, "nickName"},
        {&XmppUserItem::mobile, "mobile"},     {&XmppUserItem::email, "email"},
        {&XmppUserItem::sn, "sn"},             {&XmppUserItem::jid, "jid"},
        {&XmppUserItem::state, "state"},       {&XmppUserItem::pst, "pst"},
        {&XmppUserItem::ah, "ah"},             {&XmppUserItem::ol, "ol"},
        {&XmppUserItem::avlb, "avlb"},         {&XmppUserItem::ver, "ver"},
        {&XmppUserItem::xmpp_ver, "xmpp_ver"}, {&XmppUserItem::psw, "psw"},
        {&XmppUserItem::contact_ver, "contact_ver"}, {&XmppUserItem::myself, "myself"},
        {&XmppUserItem::connectType, "connectType"},
    };
    for (const auto& [field, key] : texts)
        EXPECT_EQ((*u).*field, q(key) + q("-text")) << key;
    EXPECT_EQ(u->inCompany, 1);
    EXPECT_EQ(u->cflag->apName, q("apName-text"));
    EXPECT_EQ(u->cflag->apPwd, q("apPwd-text"));
    EXPECT_EQ(u->cflag->screenModel, q("screenModel-text"));
    EXPECT_EQ(u->moreInfo->shareScreen, q("shareScreen-text"));
    EXPECT_EQ(u->moreInfo->canP2P, q("canP2P-text"));
    EXPECT_EQ(u->moreInfo->roomID, q("roomID-text"));
    ASSERT_TRUE(u->p2p_A && u->p2p_B);
    EXPECT_EQ(*u->p2p_A, fixtures::userItem()["p2p_A"]);
    EXPECT_EQ(*u->p2p_B, fixtures::userItem()["p2p_B"]);
}

TEST(XmppUserItem, AnEmptyRecordWritesStateCountersAndEmptyParts)
{
    const auto u = read(json::object());
    EXPECT_EQ(u->state, q("(null)"));
    EXPECT_EQ(u->state, XmppUserItem::missingState());
    EXPECT_FALSE(u->qpNum);
    EXPECT_FALSE(u->p2p_A);
    ASSERT_TRUE(u->cflag);
    ASSERT_TRUE(u->moreInfo);
    EXPECT_FALSE(u->cflag->apName || u->cflag->apPwd || u->cflag->screenModel);
    EXPECT_FALSE(u->moreInfo->shareScreen || u->moreInfo->canP2P || u->moreInfo->roomID);
    EXPECT_EQ(u->dictionaryRepresentation(),
              json({{"state", "(null)"}, {"inCompany", 0}, {"cflag", json::object()}, {"moreInfo", json::object()}}));

    // Not a record at all: no departure applies.
    EXPECT_EQ(read(json::array())->dictionaryRepresentation(), json({{"inCompany", 0}}));
}

TEST(XmppUserItem, StateIsAlwaysText)
{
    const struct {
        json table;
        const char* state;
    } cases[] = {
        {{{"qpNum", "1001"}, {"state", 1}}, "1"},
        {{{"state", -1}}, "-1"},
        {{{"state", "2"}}, "2"},
        {{{"state", nullptr}}, "(null)"},
        {{{"state", ""}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.table)->state, q(c.state)) << c.table.dump();
    EXPECT_EQ(read({{"qpNum", "1001"}, {"state", 1}})->qpNum, q("1001"));
}

TEST(XmppUserItem, ClientFlagsReadFromTextOrObject)
{
    const struct {
        const char* name;
        json cflag;
        const char* apName;      // nullptr: absent
        const char* screenModel; // nullptr: absent
    } cases[] = {
        {"text", R"({"apName":"a","screenModel":"m"})", "a", "m"},
        {"object", {{"apName", "a"}, {"screenModel", "second"}}, "a", "second"},
        {"missing", nullptr, nullptr, nullptr},
        {"text of an array", R"([{"apName":"a"}])", nullptr, nullptr},
        {"text that is not JSON", "{apName:a}", nullptr, nullptr},
        {"blank text", "", nullptr, nullptr},
        {"number", 5, nullptr, nullptr},
        {"array", json::array({{{"apName", "a"}}}), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const json table = c.cflag.is_null() ? json::object() : json({{"cflag", c.cflag}});
        const auto u = read(table);
        ASSERT_TRUE(u->cflag) << c.name;
        EXPECT_EQ(u->cflag->apName, c.apName ? std::optional(q(c.apName)) : std::nullopt) << c.name;
        EXPECT_EQ(u->cflag->screenModel, c.screenModel ? std::optional(q(c.screenModel)) : std::nullopt) << c.name;
        EXPECT_FALSE(u->cflag->apPwd) << c.name;
    }
}

TEST(XmppUserItem, WrittenRecordReadsBackWithItsFlags)
{
    // The home window keeps the written table and reads its user record back from it.
    const auto u = read({{"qpNum", "1001"},
                         {"state", 1},
                         {"cflag", R"({"apName":"a","apPwd":"p","screenModel":"second"})"},
                         {"moreInfo", {{"canP2P", "1"}}},
                         {"inCompany", "2"},
                         {"p2p_A", {{"fps", 15}}}});
    const json written = u->dictionaryRepresentation();
    EXPECT_EQ(written["cflag"], json({{"apName", "a"}, {"apPwd", "p"}, {"screenModel", "second"}}));
    EXPECT_EQ(written["state"], "1");
    EXPECT_EQ(written["inCompany"], 2);

    const auto back = read(written);
    EXPECT_EQ(back->cflag->screenModel, q("second"));
    EXPECT_EQ(back->moreInfo->canP2P, q("1"));
    EXPECT_EQ(back->dictionaryRepresentation(), written);
}

TEST(XmppUserItem, EdgeValuesOfTheServiceRecord)
{
    EXPECT_EQ(read({{"moreInfo", {{"canP2P", "1"}}}})->moreInfo->canP2P, q("1"));
    const auto nullInfo = read({{"moreInfo", nullptr}});
    ASSERT_TRUE(nullInfo->moreInfo);
    EXPECT_FALSE(nullInfo->moreInfo->canP2P);
    EXPECT_EQ(read({{"inCompany", "2"}})->inCompany, 2);
    EXPECT_EQ(read({{"inCompany", 2}})->inCompany, 2);
    const auto noName = read({{"nickName", nullptr}});
    EXPECT_FALSE(noName->nickName);
    EXPECT_FALSE(noName->dictionaryRepresentation().contains("nickName"));
}

TEST(XmppUserItem, DescriptionHidesThePasswords)
{
    const auto u = read({{"qpNum", "1001"}, {"psw", "account-secret"}, {"cflag", {{"apPwd", "ap-secret"}}}});
    const QString text = u->description();
    EXPECT_TRUE(text.contains(q("1001")));
    EXPECT_FALSE(text.contains(q("account-secret")));
    EXPECT_FALSE(text.contains(q("ap-secret")));
    // The written table itself keeps them: its keepers decide where they go.
    EXPECT_EQ(u->dictionaryRepresentation()["psw"], "account-secret");
}

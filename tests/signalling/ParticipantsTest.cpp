#include "ModelFixtures.h"

#include "signalling/models/InviteeItem.h"
#include "signalling/models/Invitees.h"
#include "signalling/models/Participants.h"
#include "support/TestText.h"

#include <gtest/gtest.h>

#include <set>

using nlohmann::json;

using testsupport::q;

namespace {

} // namespace

TEST(Participants, EveryKeyLandsInItsField)
{
    const auto p = Participants::modelObjectWithDictionary(fixtures::participants());
    const struct {
        std::optional<QString> Participants::*field;
        const char* text;
    } texts[] = {
        {&Participants::number, "number-text"},         {&Participants::nickName, "nickName-text"},
        {&Participants::avatarID, "avatarID-text"},     {&Participants::stType, "stType-text"},
        {&Participants::idType, "idType-text"},         {&Participants::joinTime, "joinTime-text"},
        {&Participants::cliIp, "cliIp-text"},           {&Participants::source, "source-text"},
        {&Participants::mobile, "mobile-text"},         {&Participants::scSourceNumber, "scSourceNumber-text"},
        {&Participants::say, "say-text"},               {&Participants::type, "type-text"},
        {&Participants::srsUrl, "pullStreamIp-text"},   {&Participants::srsPort, "pullStreamPort-text"},
    };
    for (const auto& t : texts)
        EXPECT_EQ((*p).*t.field, q(t.text)) << t.text;
    EXPECT_EQ(p->joinIdx, 1);
    EXPECT_EQ(p->level, 2);
    for (bool Participants::*flag :
         {&Participants::isPresenter, &Participants::isCloseVideo, &Participants::isCloseMic,
          &Participants::isCloseSpeaker, &Participants::isHideWin, &Participants::isDriving,
          &Participants::isScreenPausing, &Participants::isPrivateChat, &Participants::isPlay,
          &Participants::whiteBoardIsOpen, &Participants::whiteBoardSettingAllowOther,
          &Participants::whiteBoardSettingShowNickName, &Participants::isScreenOnly})
        EXPECT_TRUE((*p).*flag);
    ASSERT_TRUE(p->vStreamProperty);
    EXPECT_EQ(*p->vStreamProperty, fixtures::participants()["vStreamProperty"]);
    EXPECT_FALSE(p->srsVideoUrl);
    EXPECT_FALSE(p->srsVideoPort);
}

TEST(Participants, AnEmptyTableWritesExactlyTheIntegersAndBooleans)
{
    const auto p = Participants::modelObjectWithDictionary(json::object());
    EXPECT_FALSE(p->number);
    EXPECT_FALSE(p->nickName);
    EXPECT_FALSE(p->srsUrl);
    EXPECT_FALSE(p->vStreamProperty);
    EXPECT_EQ(p->joinIdx, 0);
    EXPECT_EQ(p->level, 0);

    const json written = p->dictionaryRepresentation();
    const std::set<std::string> expected = {
        "isPresenter",     "joinIdx",       "isCloseVideo",     "isCloseMic",
        "isCloseSpeaker",  "isHideWin",     "isDriving",        "isScreenPausing",
        "level",           "isPrivateChat", "isPlay",           "whiteBoardIsOpen",
        "whiteBoardSettingAllowOther",      "whiteBoardSettingShowNickName", "isScreenOnly"};
    std::set<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.insert(key);
        EXPECT_TRUE(value == json(0) || value == json(false)) << key;
    }
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(written["joinIdx"], json(0));
    EXPECT_EQ(written["isCloseMic"], json(false));
}

TEST(Participants, MicrophoneFlagAndJoinOrderFollowTheReadingRules)
{
    const struct {
        json table;
        bool isCloseMic;
    } mics[] = {
        {{{"isCloseMic", "1"}}, true}, {{{"isCloseMic", "0"}}, false}, {{{"isCloseMic", "false"}}, false},
        {{{"isCloseMic", nullptr}}, false}, {json::object(), false},   {{{"isCloseMic", true}}, true},
    };
    for (const auto& c : mics)
        EXPECT_EQ(Participants::modelObjectWithDictionary(c.table)->isCloseMic, c.isCloseMic) << c.table.dump();

    const struct {
        json value;
        std::int64_t joinIdx;
    } orders[] = {{"3", 3}, {"  42abc", 42}, {"abc", 0}, {4, 4}, {"", 0}};
    for (const auto& c : orders)
        EXPECT_EQ(Participants::modelObjectWithDictionary({{"joinIdx", c.value}})->joinIdx, c.joinIdx)
            << c.value.dump();
}

TEST(Participants, PullAddressUsesTheServiceKeysAndVideoAddressIsNeverWritten)
{
    const auto p = Participants::modelObjectWithDictionary(
        {{"number", "1001"}, {"pullStreamIp", "10.0.0.8"}, {"pullStreamPort", "1985"}, {"srsUrl", "ignored"}});
    EXPECT_EQ(p->srsUrl, q("10.0.0.8"));
    EXPECT_EQ(p->srsPort, q("1985"));

    p->srsVideoUrl = q("10.0.0.9");
    p->srsVideoPort = q("8080");
    const json written = p->dictionaryRepresentation();
    EXPECT_EQ(written["pullStreamIp"], "10.0.0.8");
    EXPECT_EQ(written["pullStreamPort"], "1985");
    for (const char* key : {"srsUrl", "srsPort", "srsVideoUrl", "srsVideoPort"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_FALSE(written.dump().find("10.0.0.9") != std::string::npos);
}

TEST(Participants, TextsGivenAsOtherValuesAreReadAsText)
{
    const auto p = Participants::modelObjectWithDictionary(
        {{"number", 1001}, {"pullStreamPort", 1985}, {"isPlay", "true"}, {"stType", ""}});
    EXPECT_EQ(p->number, q("1001"));
    EXPECT_EQ(p->srsPort, q("1985"));
    EXPECT_TRUE(p->isPlay);
    // An empty text is kept and written; it is not absent.
    ASSERT_TRUE(p->stType);
    EXPECT_TRUE(p->stType->isEmpty());
    EXPECT_EQ(p->dictionaryRepresentation()["stType"], "");
}

TEST(Invitees, ReadsItsSevenFields)
{
    const auto i = Invitees::modelObjectWithDictionary(
        {{"number", "2002"}, {"nickName", "Li"}, {"idType", "publisher"}, {"isCloseVideo", 1}, {"isHideWin", "yes"},
         {"pullStreamIp", "not a field here"}});
    EXPECT_EQ(i->number, q("2002"));
    EXPECT_EQ(i->nickName, q("Li"));
    EXPECT_EQ(i->idType, q("publisher"));
    EXPECT_TRUE(i->isCloseVideo);
    EXPECT_FALSE(i->isCloseMic);
    EXPECT_TRUE(i->isHideWin);
    EXPECT_FALSE(i->dictionaryRepresentation().contains("pullStreamIp"));
}

TEST(InviteeItem, SendsBlankTextsNeverAndIsP2PAlways)
{
    const auto make = [](std::optional<QString> number, std::optional<QString> idType, bool isP2P,
                         std::optional<QString> jid) {
        InviteeItem item;
        item.number = std::move(number);
        item.idType = std::move(idType);
        item.isP2P = isP2P;
        item.jid = std::move(jid);
        return item.jsonString();
    };
    EXPECT_EQ(InviteeItem().jsonString(), json({{"isP2P", false}}));
    EXPECT_EQ(make(q("   "), std::nullopt, false, std::nullopt), json({{"isP2P", false}}));
    EXPECT_EQ(make(q(""), q("\n"), true, q(" \t")), json({{"isP2P", true}}));
    EXPECT_EQ(make(q("1001"), q("subscriber"), true, q("1001@host/r")),
              json({{"number", "1001"}, {"idType", "subscriber"}, {"isP2P", true}, {"jid", "1001@host/r"}}));
    // "0" is a number, not a blank text.
    EXPECT_EQ(make(q("0"), std::nullopt, false, std::nullopt), json({{"number", "0"}, {"isP2P", false}}));
}

// Rules that every signalling model follows, checked over the whole family.
#include "ModelFixtures.h"

#include "signalling/models/BizSwitchCfg.h"
#include "signalling/models/Invitees.h"
#include "signalling/models/OtherReasonItem.h"
#include "signalling/models/Participants.h"
#include "signalling/models/Resolution.h"
#include "signalling/models/RoomInfo.h"
#include "signalling/models/Room_status.h"
#include "signalling/models/Server_url.h"
#include "signalling/models/Sys_config.h"
#include "signalling/models/UserReasonItem.h"
#include "signalling/models/XmppConfigItem.h"
#include "signalling/models/XmppInviteRoomItem.h"
#include "signalling/models/XmppInviteRoomItemCoturn.h"
#include "signalling/models/XmppJoinRoomItem.h"
#include "signalling/models/XmppRemoteVideoUrlItem.h"
#include "signalling/models/XmppRoomItem.h"
#include "signalling/models/XmppUserItem.h"
#include "signalling/models/XmppUserItemCflag.h"
#include "signalling/models/XmppUserItemMoreInfo.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

struct Model {
    const char* name;
    json (*readWrite)(const json&); // the written table of the model read from a value
    json (*fresh)();                // the written table of a new model
    json (*full)();                 // every key with a value of its kind
    std::size_t keys;
};

template <class M>
json readWrite(const json& value)
{
    const auto model = M::modelObjectWithDictionary(value);
    if (!model)
        return "null model";
    return model->dictionaryRepresentation();
}

template <class M>
json fresh()
{
    return M().dictionaryRepresentation();
}

template <class M>
Model model(const char* name, json (*full)(), std::size_t keys)
{
    return {name, &readWrite<M>, &fresh<M>, full, keys};
}

const Model models[] = {
    model<Participants>("Participants", fixtures::participants, 30),
    model<Invitees>("Invitees", fixtures::invitees, 7),
    model<Room_status>("Room_status", fixtures::roomStatus, 28),
    model<RoomInfo>("RoomInfo", fixtures::roomInfo, 3),
    model<XmppRoomItem>("XmppRoomItem", fixtures::roomItem, 22),
    model<Resolution>("Resolution", fixtures::resolution, 2),
    model<XmppJoinRoomItem>("XmppJoinRoomItem", fixtures::joinRoomItem, 9),
    model<XmppInviteRoomItemCoturn>("XmppInviteRoomItemCoturn", fixtures::inviteRoomItemCoturn, 2),
    model<XmppInviteRoomItem>("XmppInviteRoomItem", fixtures::inviteRoomItem, 10),
    model<XmppRemoteVideoUrlItem>("XmppRemoteVideoUrlItem", fixtures::remoteVideoUrlItem, 4),
    model<XmppUserItemCflag>("XmppUserItemCflag", fixtures::userItemCflag, 3),
    model<XmppUserItemMoreInfo>("XmppUserItemMoreInfo", fixtures::userItemMoreInfo, 3),
    model<XmppUserItem>("XmppUserItem", fixtures::userItem, 30),
    model<BizSwitchCfg>("BizSwitchCfg", fixtures::bizSwitchCfg, 2),
    model<Sys_config>("Sys_config", fixtures::sysConfig, 49),
    model<Server_url>("Server_url", fixtures::serverUrl, 13),
    model<XmppConfigItem>("XmppConfigItem", fixtures::configItem, 3),
    model<UserReasonItem>("UserReasonItem", fixtures::userReasonItem, 2),
    model<OtherReasonItem>("OtherReasonItem", fixtures::otherReasonItem, 4),
};

// The same keys with values of other JSON kinds, which every field converts.
json mangled(const json& table)
{
    json out = table;
    for (auto& [key, value] : out.items()) {
        if (value.is_string())
            value = 7;
        else if (value.is_boolean())
            value = "yes";
        else if (value.is_number())
            value = " 12abc";
        else if (value.is_object())
            value = json::array({value});
        else if (value.is_array())
            value = json::object({{"0", value}});
    }
    return out;
}

} // namespace

TEST(ModelFamily, ATableWithEveryKeyIsWrittenBackUnchanged)
{
    for (const auto& m : models) {
        const json full = m.full();
        EXPECT_EQ(full.size(), m.keys) << m.name;
        EXPECT_EQ(m.readWrite(full), full) << m.name;
    }
}

TEST(ModelFamily, KeysThatNoFieldNamesAreDropped)
{
    for (const auto& m : models) {
        json input = m.full();
        input["unknownKey"] = "x";
        input["srsVideoUrl"] = "10.0.0.1"; // a field without a key
        input["srsUrl"] = "10.0.0.2";      // a field name whose key differs
        EXPECT_EQ(m.readWrite(input), m.full()) << m.name;
    }
}

TEST(ModelFamily, ANonObjectGivesAModelWithDefaults)
{
    for (const auto& m : models) {
        const json defaults = m.fresh();
        for (const json& value : {json(), json("text"), json(5), json(true), json::array({m.full()})})
            EXPECT_EQ(m.readWrite(value), defaults) << m.name << " from " << value.dump();
        // A new model writes only its integers (0) and booleans (false).
        for (const auto& [key, value] : defaults.items())
            EXPECT_TRUE(value == json(0) || value == json(false)) << m.name << "." << key;
    }
}

TEST(ModelFamily, NullValuesReadAsMissingKeys)
{
    for (const auto& m : models) {
        const json full = m.full();
        json nulls = json::object();
        for (const auto& [key, value] : full.items())
            nulls[key] = nullptr;
        EXPECT_EQ(m.readWrite(nulls), m.readWrite(json::object())) << m.name;
    }
}

TEST(ModelFamily, AWrittenTableReadsBackToTheSameModel)
{
    for (const auto& m : models) {
        for (const json& input : {m.full(), mangled(m.full()), json::object()}) {
            const json written = m.readWrite(input);
            EXPECT_EQ(m.readWrite(written), written) << m.name << " from " << input.dump();
        }
    }
}

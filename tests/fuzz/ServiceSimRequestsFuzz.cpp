// Any message a client may send to the simulated service, handled as the
// service handles it (no server: the answers go nowhere). Byte 0 picks the
// kind, byte 1 a handled action, the rest is the content. The sender is a
// member of one room, so the room operations run as well.
#include "service-sim/ServiceSimulator.h"

#include "xmpp/XmppSignal.h"

#include <QString>

#include <cstdint>
#include <iterator>

namespace {

const char* const kSimFuzzActions[] = {
    "query_user",          "get-webtoken",           "get_info",           "act_join_srs_room",
    "act_join_srs_room_reconnect", "act_leave_srs_room", "act_req_srs_pg",  "act_srs_play",
    "act_srs_chat",        "act_chg_srs_nickName",   "act_chg_srs_stType", "cmd_close_srs_mic",
    "act_enable_srs_joinLock", "act_cohost_srs_set", "act_invite_srs_room", "act_invite_srs_refuse",
    "act_share_screen_srs_join", "act_get_srs_rooms", "act_close_srs_room", "act_winst_srs_join",
};

const char* const kSimFuzzKinds[] = {"user", "server", "conf", "call"};

ServiceSimulator& simFuzzService()
{
    static ServiceSimulator* sim = [] {
        ServiceSimulator::Options options;
        options.createRoomsOnJoin = true;
        auto* s = new ServiceSimulator(options);
        return s;
    }();
    return *sim;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ServiceSimulator& sim = simFuzzService();
    SimRoom room;
    room.roomId = QStringLiteral("9001");
    room.host = QStringLiteral("8001");
    room.members.push_back({QStringLiteral("8001"), QStringLiteral("8001@localhost/MAC"),
                            nlohmann::json{{"number", "8001"}}});
    room.members.push_back({QStringLiteral("8002"), QStringLiteral("8002@localhost/MAC"),
                            nlohmann::json{{"number", "8002"}}});
    sim.setRoom(room);

    XmppSignal s;
    s.kind = QString::fromLatin1(kSimFuzzKinds[size > 0 ? data[0] % std::size(kSimFuzzKinds) : 0]);
    s.action = QString::fromLatin1(kSimFuzzActions[size > 1 ? data[1] % std::size(kSimFuzzActions) : 0]);
    s.room = room.roomId;
    s.number = QStringLiteral("8001");
    if (size > 2)
        s.content = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    sim.answerDefault(ServiceSimulator::requestOf(s, QStringLiteral("8001@localhost/MAC")));
    return 0;
}

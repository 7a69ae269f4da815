#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

class ServiceSimulator;

// The local demo's data (tools/demo/demo-data.json): its users, its rooms
// with their simulated members (who publish through the media server and
// answer chat), read by the simulator and by the REST stand-in alike.
namespace simdemo {

// The seed file parsed; null with `error` set when it is unreadable, not a
// JSON object, nests too deeply or has a field of another kind than read.
nlohmann::json readSeed(const QString& path, QString* error);

// The first field of the seed with another JSON kind than the simulator
// reads, named by its path ("demo data.rooms[0].members[1].number: expected
// a string"); empty when there is none.
QString checkSeed(const nlohmann::json& seed);

// Gives the simulator the seed's users and rooms and makes the simulated
// members answer chat; the rooms use the media server `srsHost`:`srsPort`. False with `error` when the seed is malformed.
bool apply(ServiceSimulator& sim, const nlohmann::json& seed, const QString& srsHost, const QString& srsPort,
           QString* error);

// The simulated member as the room lists it: publishing camera video and
// audio on the room's media server.
nlohmann::json memberRecord(const QString& number, const QString& nickName, int joinIdx, const QString& srsHost,
                            const QString& srsPort);

} // namespace simdemo

#pragma once

// Tables that hold every key of a signalling model, each with a value of the
// field's kind. Reading one and writing the model back gives it unchanged.

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>

namespace fixtures {

// Texts "<key>-text", integers from `firstNumber` up, booleans true.
nlohmann::json table(std::initializer_list<const char*> texts, std::initializer_list<const char*> integers = {},
                     std::initializer_list<const char*> booleans = {}, const nlohmann::json& others = nlohmann::json::object(),
                     std::int64_t firstNumber = 1);

nlohmann::json participants();
nlohmann::json invitees();
nlohmann::json roomStatus();
nlohmann::json roomInfo();
nlohmann::json roomItem();
nlohmann::json resolution();
nlohmann::json joinRoomItem();
nlohmann::json inviteRoomItemCoturn();
nlohmann::json inviteRoomItem();
nlohmann::json remoteVideoUrlItem();
nlohmann::json userItemCflag();
nlohmann::json userItemMoreInfo();
nlohmann::json userItem();
nlohmann::json bizSwitchCfg();
nlohmann::json sysConfig();
nlohmann::json serverUrl();
nlohmann::json configItem();
nlohmann::json userReasonItem();
nlohmann::json otherReasonItem();

} // namespace fixtures

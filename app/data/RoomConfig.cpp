#include "data/RoomConfig.h"

#include "core/JsonReader.h"
#include "core/Log.h"
#include "core/QtJson.h"
#include "core/Settings.h"
#include "kit/base/NotificationNames.h"
#include "runtime/NotificationCenter.h"

#include <cstdio>

std::optional<RoomConfig> RoomConfig::decode(const nlohmann::json& value, QString* error)
{
    JsonReader reader(value, QStringLiteral("room"));
    RoomConfig config;
    reader.optional("roomName", config.roomName);
    reader.optional("roomId", config.roomId);
    reader.optional("joinPsw", config.joinPsw);
    reader.optional("hostPsw", config.hostPsw);
    reader.optional("syncHistoryConference", config.syncHistoryConference);
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return config;
}

nlohmann::json RoomConfig::encode() const
{
    auto j = nlohmann::json::object();
    if (roomName)
        j["roomName"] = *roomName;
    if (roomId)
        j["roomId"] = *roomId;
    if (joinPsw)
        j["joinPsw"] = *joinPsw;
    if (hostPsw)
        j["hostPsw"] = *hostPsw;
    if (syncHistoryConference)
        j["syncHistoryConference"] = *syncHistoryConference;
    return j;
}

std::optional<RoomConfig> RoomConfig::fromUserConfigReply(const nlohmann::json& reply, QString* error)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return std::nullopt;
    const auto room = data->find("room");
    if (room == data->end() || !room->is_object())
        return std::nullopt;
    return decode(*room, error);
}

std::optional<RoomConfig> RoomConfig::applyLoginReply(const nlohmann::json& reply)
{
    QString error;
    auto config = fromUserConfigReply(reply, &error);
    if (!config) {
        if (!error.isEmpty()) {
            logError(QStringLiteral("RoomConfig配置信息获取失败"));
            Log::console(error);
        }
        return std::nullopt;
    }
    Settings::setSyncHistoryRecord(config->syncHistoryConference);
    return config;
}

QString RoomConfig::personalRoomNumber(RoomConfig* record, const QString& userNumber)
{
    if (record && record->roomId && !record->roomId->isEmpty())
        return *record->roomId;
    const QString number = userNumber.isEmpty() ? QStringLiteral("0") : userNumber;
    if (record)
        record->roomId = number;
    return number;
}

void RoomConfig::changeJoinPassword(RoomConfig* record, const QString& password)
{
    if (record)
        record->joinPsw = password;
    rt::NotificationCenter::defaultCenter().post(k_JoinPsw_Changed_Notify_Name);
}

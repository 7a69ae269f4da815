#pragma once

// The user's personal-room configuration as the service keeps it: the "room"
// object of the user-configuration reply. Every field is optional.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct RoomConfig {
    std::optional<QString> roomName;
    std::optional<QString> roomId;
    std::optional<QString> joinPsw;
    std::optional<QString> hostPsw;
    std::optional<bool> syncHistoryConference;

    // A wrong JSON type in any field fails the record: nothing, `error` set.
    static std::optional<RoomConfig> decode(const nlohmann::json& value, QString* error = nullptr);
    // Present fields only.
    nlohmann::json encode() const;

    // The record in a user-configuration reply ("room" inside "data").
    // Nothing when the reply lacks those objects (`error` left empty) or
    // "room" does not decode (`error` set).
    static std::optional<RoomConfig> fromUserConfigReply(const nlohmann::json& reply, QString* error = nullptr);

    // The reply handling after login: a decoding failure logs
    // "RoomConfig配置信息获取失败"; a new record sets the setting
    // "SyncHistoryRecord" from syncHistoryConference (removed when absent).
    // Nothing: the holder keeps its current record.
    static std::optional<RoomConfig> applyLoginReply(const nlohmann::json& reply);

    // The personal room number the home window shows: the record's non-empty
    // roomId, else the user's non-empty number, else "0"; the last two are
    // written into the record's roomId when there is a record.
    static QString personalRoomNumber(RoomConfig* record, const QString& userNumber);

    // Sets joinPsw of the record when there is one, then posts
    // "k_JoinPsw_Changed_Notify_Name" (also without a record).
    static void changeJoinPassword(RoomConfig* record, const QString& password);

    bool operator==(const RoomConfig&) const = default;
};

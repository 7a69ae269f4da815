#pragma once

// One meeting that the signed-in account has joined, as the history list
// shows it and the history table keeps it.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct HistoryMeetingItem {
    QString sessionId;
    QString roomId;
    qint64 joinTime = 0;
    // Own number of the account whose history this is.
    QString qpNumber;
    QString subject;
    QString initiator;
    // Server the row belongs to.
    QString service;
    // Selection mark of the list's manage mode; not stored.
    bool isChecked = false;

    // All eight keys are required with their exact types; fails (nothing,
    // with `error` set) otherwise.
    static std::optional<HistoryMeetingItem> fromJson(const nlohmann::json& value, QString* error = nullptr);
    // All eight keys.
    nlohmann::json toJson() const;

    bool operator==(const HistoryMeetingItem&) const = default;
};

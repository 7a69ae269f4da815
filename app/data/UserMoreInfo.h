#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

// Further capabilities of an account.
class UserMoreInfo {
public:
    std::optional<QString> shareScreen;
    std::optional<QString> canP2P;
    std::optional<QString> roomID;

    // Same rules as UserCFlag::fromJson.
    static std::optional<UserMoreInfo> fromJson(const nlohmann::json& value, QString* error = nullptr);
    nlohmann::json toJson() const;

    bool operator==(const UserMoreInfo&) const = default;
};

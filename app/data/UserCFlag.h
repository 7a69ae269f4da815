#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

// Client settings of an account, as the signalling service sends them.
class UserCFlag {
public:
    std::optional<QString> device;
    std::optional<qint32> recvWidth;
    std::optional<qint32> recvHeight;
    std::optional<qint32> recvFps;

    // Fails (nothing, with `error` set) when the value is not an object or a
    // key holds another JSON type; missing keys and null leave fields absent.
    static std::optional<UserCFlag> fromJson(const nlohmann::json& value, QString* error = nullptr);
    // Present fields only.
    nlohmann::json toJson() const;

    bool operator==(const UserCFlag&) const = default;
};

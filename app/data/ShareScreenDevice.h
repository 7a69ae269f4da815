#pragma once

// One device on the local network to which the screen can be projected,
// addressed as ip + ":" + port.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct ShareScreenDevice {
    QString ip;
    QString port;
    QString num;
    QString nick;

    // Nothing (and `error` set) unless all four keys hold JSON strings.
    static std::optional<ShareScreenDevice> decode(const nlohmann::json& value, QString* error = nullptr);
    nlohmann::json encode() const;

    bool operator==(const ShareScreenDevice&) const = default;
};

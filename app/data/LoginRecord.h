#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>

#include <optional>

// One saved login. A phone login fills region, regionCode and phone and leaves
// email empty; an e-mail login fills email and leaves the phone fields empty.
class LoginRecord {
public:
    // Empty texts, savePwd false, date the present time, service empty.
    LoginRecord();

    QString region;
    QString regionCode;
    QString phone;
    QString email;
    QString password;
    bool savePwd = false;
    QDateTime date;
    QString service;

    // All eight keys are required; `date` is a number of seconds since
    // 2001-01-01 00:00:00 UTC. Fails (nothing, with `error` set) otherwise.
    static std::optional<LoginRecord> fromJson(const nlohmann::json& value, QString* error = nullptr);
    nlohmann::json toJson() const;

    bool operator==(const LoginRecord&) const = default;
};

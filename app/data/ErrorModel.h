#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

// One entry of the "errors" list of a server's error body.
struct ErrorModel {
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QString> field;
    std::optional<QString> resource;

    // Nothing (and `error` set) when `value` is not an object or a member is
    // neither a text nor null.
    static std::optional<ErrorModel> decode(const nlohmann::json& value, QString* error = nullptr,
                                            const QString& path = QStringLiteral("errors[]"));
    // Present fields only.
    nlohmann::json encode() const;
    QString description() const;

    bool operator==(const ErrorModel&) const = default;
};

// An optional text as error descriptions show it: Optional("text") or nil.
QString optionalDescription(const std::optional<QString>& value);

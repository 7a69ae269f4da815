#pragma once

#include "data/ErrorModel.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The error body that a failed reply may carry:
// {"message": ..., "errors": [...], "documentationUrl": ...}; "errors" is required.
struct ErrorResponse {
    std::optional<QString> message;
    std::vector<ErrorModel> errors;
    std::optional<QString> documentationUrl;

    // Nothing (and `error` set) when `value` is not an object, "errors" is
    // missing or not a list of error entries, or a text member has another type.
    static std::optional<ErrorResponse> decode(const nlohmann::json& value, QString* error = nullptr);
    nlohmann::json encode() const;

    // The error body of a reply. Nothing, silently, when the body is JSON but
    // not an object; nothing with `error` set when the body cannot be read as
    // JSON (an empty body included) or does not decode.
    static std::optional<ErrorResponse> fromReplyBody(const QByteArray& body, QString* error = nullptr);

    QString description() const;

    bool operator==(const ErrorResponse&) const = default;
};

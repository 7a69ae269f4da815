#include "data/ErrorResponse.h"

#include "core/JsonReader.h"
#include "data/ErrorModel.h"
#include "data/ReplyJson.h"

#include <nlohmann/json.hpp>

#include <QStringList>


std::optional<ErrorResponse> ErrorResponse::decode(const nlohmann::json& value, QString* error)
{
    if (!value.is_object()) {
        if (error)
            *error = QStringLiteral("ErrorResponse: expected an object");
        return std::nullopt;
    }
    ErrorResponse out;
    JsonReader r(value, QStringLiteral("ErrorResponse"));
    r.optional("message", out.message);
    r.optional("documentationUrl", out.documentationUrl);
    if (const auto* list = r.requiredArray("errors")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            QString itemError;
            auto item = ErrorModel::decode((*list)[i], &itemError,
                                           QStringLiteral("ErrorResponse.errors[%1]").arg(i));
            if (!item) {
                r.fail(itemError);
                break;
            }
            out.errors.push_back(*item);
        }
    }
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return out;
}

nlohmann::json ErrorResponse::encode() const
{
    nlohmann::json out = nlohmann::json::object();
    if (message)
        out["message"] = message->toStdString();
    out["errors"] = nlohmann::json::array();
    for (const auto& e : errors)
        out["errors"].push_back(e.encode());
    if (documentationUrl)
        out["documentationUrl"] = documentationUrl->toStdString();
    return out;
}

std::optional<ErrorResponse> ErrorResponse::fromReplyBody(const QByteArray& body, QString* error)
{
    const auto value = ReplyJson::parse(body);
    if (!value) {
        if (error)
            *error = body.isEmpty() ? QStringLiteral("The reply body is empty.")
                                    : QStringLiteral("The reply body is not valid JSON.");
        return std::nullopt;
    }
    if (!value->is_object())
        return std::nullopt;
    return decode(*value, error);
}

QString ErrorResponse::description() const
{
    QStringList items;
    for (const auto& e : errors)
        items << e.description();
    return QStringLiteral("ErrorResponse(message: %1, errors: [%2], documentationUrl: %3)")
        .arg(optionalDescription(message), items.join(QStringLiteral(", ")), optionalDescription(documentationUrl));
}

#include "data/ReplyJson.h"

#include "json/BoundedJson.h"

#include <nlohmann/json.hpp>

std::optional<nlohmann::json> ReplyJson::parse(const QByteArray& body)
{
    auto value = BoundedJson::parse(std::string_view(body.constData(), std::size_t(body.size())), maxNestingDepth);
    if (!value || !(value->is_object() || value->is_array()))
        return std::nullopt;
    return value;
}

bool ReplyJson::statusIsTrue(const nlohmann::json& reply)
{
    if (!reply.is_object())
        return false;
    const auto status = reply.find("status");
    return status != reply.end() && status->is_boolean() && status->get<bool>();
}

#include "data/UserMoreInfo.h"

#include "data/RecordJson.h"

#include <nlohmann/json.hpp>

using namespace recordjson;

std::optional<UserMoreInfo> UserMoreInfo::fromJson(const nlohmann::json& value, QString* error)
{
    if (!requireObject(value, "moreInfo", error))
        return std::nullopt;
    UserMoreInfo m;
    if (!readOptional(value, "shareScreen", m.shareScreen, error) || !readOptional(value, "canP2P", m.canP2P, error) ||
        !readOptional(value, "roomID", m.roomID, error))
        return std::nullopt;
    return m;
}

nlohmann::json UserMoreInfo::toJson() const
{
    auto j = nlohmann::json::object();
    writeOptional(j, "shareScreen", shareScreen);
    writeOptional(j, "canP2P", canP2P);
    writeOptional(j, "roomID", roomID);
    return j;
}

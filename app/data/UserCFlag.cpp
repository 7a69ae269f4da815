#include "data/UserCFlag.h"

#include "data/RecordJson.h"

#include <nlohmann/json.hpp>

using namespace recordjson;

std::optional<UserCFlag> UserCFlag::fromJson(const nlohmann::json& value, QString* error)
{
    if (!requireObject(value, "cflag", error))
        return std::nullopt;
    UserCFlag f;
    if (!readOptional(value, "device", f.device, error) || !readOptional(value, "recvWidth", f.recvWidth, error) ||
        !readOptional(value, "recvHeight", f.recvHeight, error) || !readOptional(value, "recvFps", f.recvFps, error))
        return std::nullopt;
    return f;
}

nlohmann::json UserCFlag::toJson() const
{
    auto j = nlohmann::json::object();
    writeOptional(j, "device", device);
    writeOptional(j, "recvWidth", recvWidth);
    writeOptional(j, "recvHeight", recvHeight);
    writeOptional(j, "recvFps", recvFps);
    return j;
}

#include "media/LoginCodes.h"

#include "media/JsonNumber.h"
#include "media/RawTable.h"

#include <nlohmann/json.hpp>

using namespace media_detail;

namespace {

const std::pair<RTCResourceType, const char*> kResourceTypes[] = {
    {RTCResourceType::iOS, "iOS"},
    {RTCResourceType::macOS, "MAC"},
};

const RTCLoginStatus kLoginStatuses[] = {
    RTCLoginStatus::none, RTCLoginStatus::start, RTCLoginStatus::opening,
    RTCLoginStatus::open, RTCLoginStatus::closed,
};

const RTCLoginFailure kLoginFailures[] = {
    RTCLoginFailure::none,           RTCLoginFailure::xml,
    RTCLoginFailure::stream,         RTCLoginFailure::version,
    RTCLoginFailure::unauthorized,   RTCLoginFailure::tls,
    RTCLoginFailure::auth,           RTCLoginFailure::bind,
    RTCLoginFailure::connectionClosed, RTCLoginFailure::documentClosed,
    RTCLoginFailure::socket,         RTCLoginFailure::networkTimeout,
    RTCLoginFailure::missingUsername, RTCLoginFailure::streamConflict,
    RTCLoginFailure::xmppThreadNewFailure, RTCLoginFailure::pingTimeout,
};

const RTCPresenceStatus kPresenceStatuses[] = {
    RTCPresenceStatus::online, RTCPresenceStatus::call, RTCPresenceStatus::upgrade,
};

std::optional<std::int32_t> int32Entry(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return int32FromNumber(*it);
}

} // namespace

template <>
std::optional<RTCResourceType> fromRaw<RTCResourceType>(const QString& raw)
{
    return caseForRaw(kResourceTypes, raw);
}

QString rawValue(RTCResourceType value)
{
    return QString::fromLatin1(rawForCase(kResourceTypes, value));
}

template <>
std::optional<RTCLoginStatus> fromRaw<RTCLoginStatus>(const std::int32_t& raw)
{
    return caseForNumber(kLoginStatuses, raw);
}

template <>
std::optional<RTCLoginFailure> fromRaw<RTCLoginFailure>(const std::int32_t& raw)
{
    return caseForNumber(kLoginFailures, raw);
}

template <>
std::optional<RTCPresenceStatus> fromRaw<RTCPresenceStatus>(const std::int64_t& raw)
{
    return caseForNumber(kPresenceStatuses, raw);
}

LoginReport LoginReport::fromValues(std::int32_t loginState, std::int32_t loginError)
{
    return LoginReport{::fromRaw<RTCLoginStatus>(loginState).value_or(RTCLoginStatus::none),
                       ::fromRaw<RTCLoginFailure>(loginError).value_or(RTCLoginFailure::none)};
}

std::optional<LoginReport> LoginReport::fromExtra(const nlohmann::json& extra)
{
    if (!extra.is_object())
        return std::nullopt;
    const auto state = int32Entry(extra, "loginState");
    const auto error = int32Entry(extra, "loginError");
    if (!state || !error)
        return std::nullopt;
    return fromValues(*state, *error);
}

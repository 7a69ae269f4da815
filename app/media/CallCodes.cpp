#include "media/CallCodes.h"

#include "media/RawTable.h"

using namespace media_detail;

namespace {

const std::pair<RTCCallType, const char*> kCallTypes[] = {
    {RTCCallType::p2p, "p2p"},
    {RTCCallType::room, "room"},
    {RTCCallType::none, "none"},
};

const std::pair<CallMediaType, const char*> kCallMediaTypes[] = {
    {CallMediaType::stream, "stream"},
    {CallMediaType::audio, "audio"},
    {CallMediaType::video, "video"},
    {CallMediaType::sharescreen, "sharescreen"},
};

const CallMediaMode kCallMediaModes[] = {
    CallMediaMode::av, CallMediaMode::audio, CallMediaMode::nopublish, CallMediaMode::av_mute_mic,
};

// Declaration order, each with the message of the direct-call window.
const std::pair<CallStatusCode, const char*> kCallStatusMessages[] = {
    {CallStatusCode::success, nullptr},
    {CallStatusCode::inRoom, "call_fail_defaut"},
    {CallStatusCode::calling, "call_fail_error01"},
    {CallStatusCode::offline, "call_fail_error02"},
    {CallStatusCode::upgrade, "call_fail_error03"},
    {CallStatusCode::notExist, "call_fail_error04"},
    {CallStatusCode::forbidden, "call_fail_error05"},
    {CallStatusCode::logout, "call_fail_error06"},
    {CallStatusCode::flow, "call_fail_defaut"},
    {CallStatusCode::param, "call_fail_defaut"},
    {CallStatusCode::verConflictH, "xmpp_ver_p2p_H"},
    {CallStatusCode::verConflictL, "xmpp_ver_p2p_L"},
    {CallStatusCode::busy, "call_fail_defaut"},
    {CallStatusCode::other, "call_fail_error07"},
};

const RtcConnectionStateCode kConnectionStateCodes[] = {
    RtcConnectionStateCode::connected, RtcConnectionStateCode::failed,
};

const std::pair<DeviceStatus, const char*> kDeviceStatusActions[] = {
    {DeviceStatus::openVideo, "open-video"},
    {DeviceStatus::openMic, "open-mic"},
    {DeviceStatus::openSpeaker, "open-speaker"},
    {DeviceStatus::closeVideo, "close-video"},
    {DeviceStatus::closeMic, "close-mic"},
    {DeviceStatus::closeSpeaker, "close-speaker"},
    {DeviceStatus::screenStart, "screen_start"},
    {DeviceStatus::screenStop, "screen_stop"},
    {DeviceStatus::screenPause, "screen_pause"},
    {DeviceStatus::screenContinue, "screen_continue"},
};

} // namespace

template <>
std::optional<RTCCallType> fromRaw<RTCCallType>(const QString& raw)
{
    return caseForRaw(kCallTypes, raw);
}

QString rawValue(RTCCallType value) { return QString::fromLatin1(rawForCase(kCallTypes, value)); }

template <>
std::optional<CallMediaType> fromRaw<CallMediaType>(const QString& raw)
{
    return caseForRaw(kCallMediaTypes, raw);
}

QString rawValue(CallMediaType value) { return QString::fromLatin1(rawForCase(kCallMediaTypes, value)); }

template <>
std::optional<CallMediaMode> fromRaw<CallMediaMode>(const std::int64_t& raw)
{
    return caseForNumber(kCallMediaModes, raw);
}

template <>
std::optional<CallStatusCode> fromRaw<CallStatusCode>(const std::int64_t& raw)
{
    for (const auto& [code, message] : kCallStatusMessages)
        if (std::int64_t(code) == raw)
            return code;
    return std::nullopt;
}

std::optional<QString> callStatusMessageKey(CallStatusCode code)
{
    const char* key = rawForCase(kCallStatusMessages, code);
    if (!key)
        return std::nullopt;
    return QString::fromLatin1(key);
}

template <>
std::optional<RtcConnectionStateCode> fromRaw<RtcConnectionStateCode>(const std::int64_t& raw)
{
    return caseForNumber(kConnectionStateCodes, raw);
}

template <>
std::optional<DeviceStatus> fromRaw<DeviceStatus>(const std::uint64_t& raw)
{
    if (raw > rawValue(DeviceStatus::screenContinue))
        return std::nullopt;
    return DeviceStatus(raw);
}

QString deviceStatusAction(DeviceStatus status)
{
    return QString::fromLatin1(rawForCase(kDeviceStatusActions, status));
}

std::optional<DeviceStatus> deviceStatusFromAction(const QString& action)
{
    return caseForRaw(kDeviceStatusActions, action);
}

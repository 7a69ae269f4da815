#include "media/RoomCodes.h"

#include "media/RawTable.h"

using namespace media_detail;

namespace {

// Declaration order, each with the message of the meeting window.
const std::pair<RoomStatusCode, const char*> kRoomStatusMessages[] = {
    {RoomStatusCode::success, nullptr},
    {RoomStatusCode::create_error, "create_meeting_error01"},
    {RoomStatusCode::exist_already, "create_meeting_error02"},
    {RoomStatusCode::no_permission, "create_meeting_error03"},
    {RoomStatusCode::accept_byother, "other_device_join"},
    {RoomStatusCode::join_lock, "join_meeting_error02"},
    {RoomStatusCode::join_error, "join_meeting_error01"},
    {RoomStatusCode::not_exist, "create_meeting_error04"},
    {RoomStatusCode::password_error, "book_meeting_error02"},
    {RoomStatusCode::isfull, "create_meeting_error05"},
    {RoomStatusCode::unknow, nullptr},
    {RoomStatusCode::kmsBusy, nullptr},
    {RoomStatusCode::doubleConfere, nullptr},
    {RoomStatusCode::roomExpired, nullptr},
    {RoomStatusCode::kmsConnError, nullptr},
    {RoomStatusCode::roomLock, nullptr},
    {RoomStatusCode::verMismatchH, "xmpp_ver_room_H"},
    {RoomStatusCode::verMismatchL, "xmpp_ver_room_L"},
    {RoomStatusCode::inMultiCast, "join_meeting_error01"},
    {RoomStatusCode::serverError, "server_error"},
    {RoomStatusCode::other, "call_fail_defaut"},
};

const std::pair<ChatAuthority, const char*> kChatAuthorities[] = {
    {ChatAuthority::freedom, "free"},
    {ChatAuthority::publicOnly, "public_only"},
    {ChatAuthority::privateToHost, "private_host_only"},
    {ChatAuthority::forbidden, "no_chatting"},
};

const std::pair<RTCResolutionType, const char*> kResolutionTypes[] = {
    {RTCResolutionType::Large, "Large"},
    {RTCResolutionType::Middle, "Middle"},
    {RTCResolutionType::Small, "Small"},
    {RTCResolutionType::Close, "Close"},
};

const std::pair<RTCConnectionType, const char*> kConnectionTypes[] = {
    {RTCConnectionType::audio, "audio"},
    {RTCConnectionType::video, "video"},
    {RTCConnectionType::upPC, "upPC"},
    {RTCConnectionType::sharePC, "sharePC"},
    {RTCConnectionType::retry, "retry"},
    {RTCConnectionType::none, "none"},
};

} // namespace

template <>
std::optional<RoomStatusCode> fromRaw<RoomStatusCode>(const std::int64_t& raw)
{
    for (const auto& [code, message] : kRoomStatusMessages)
        if (std::int64_t(code) == raw)
            return code;
    return std::nullopt;
}

QString roomStatusTitleKey(RoomStatusCode code)
{
    return code == RoomStatusCode::create_error ? QStringLiteral("create_meeting_fail")
                                                : QStringLiteral("join_meeting_fail");
}

std::optional<QString> roomStatusMessageKey(RoomStatusCode code)
{
    const char* key = rawForCase(kRoomStatusMessages, code);
    if (!key)
        return std::nullopt;
    return QString::fromLatin1(key);
}

template <>
std::optional<ChatAuthority> fromRaw<ChatAuthority>(const QString& raw)
{
    return caseForRaw(kChatAuthorities, raw);
}

QString rawValue(ChatAuthority value) { return QString::fromLatin1(rawForCase(kChatAuthorities, value)); }

template <>
std::optional<RTCResolutionType> fromRaw<RTCResolutionType>(const QString& raw)
{
    return caseForRaw(kResolutionTypes, raw);
}

QString rawValue(RTCResolutionType value) { return QString::fromLatin1(rawForCase(kResolutionTypes, value)); }

std::optional<QString> mediaStreamFailureMessageKey(const RTCMediaStreamFailure& failure)
{
    if (std::holds_alternative<RTCMediaStreamFailure::audioPull>(failure))
        return QStringLiteral("play_audio_error");
    if (std::holds_alternative<RTCMediaStreamFailure::videoPull>(failure))
        return QStringLiteral("play_video_error");
    return std::nullopt;
}

template <>
std::optional<RTCConnectionType> fromRaw<RTCConnectionType>(const QString& raw)
{
    return caseForRaw(kConnectionTypes, raw);
}

QString rawValue(RTCConnectionType value) { return QString::fromLatin1(rawForCase(kConnectionTypes, value)); }

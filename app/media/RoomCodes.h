#pragma once

// Meeting vocabulary shared by the real-time layer and the screens.

#include "media/RawValue.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// Result of joining or rejoining a meeting. There is no 57, and serverError
// is declared before other.
enum class RoomStatusCode : std::int64_t {
    success = 0,
    create_error = 1,
    exist_already = 2,
    no_permission = 3,
    accept_byother = 4,
    join_lock = 5,
    join_error = 50,
    not_exist = 51,
    password_error = 52,
    isfull = 53,
    unknow = 54,
    kmsBusy = 55,
    doubleConfere = 56,
    roomExpired = 58,
    kmsConnError = 59,
    roomLock = 60,
    verMismatchH = 61,
    verMismatchL = 62,
    inMultiCast = 63,
    serverError = 400,
    other = 100,
};
template <> struct RawValueOf<RoomStatusCode> { using type = std::int64_t; };
template <> std::optional<RoomStatusCode> fromRaw<RoomStatusCode>(const std::int64_t& raw);
inline std::int64_t rawValue(RoomStatusCode value) { return std::int64_t(value); }

// Alert title and message of the meeting window for a join result; no
// message means no alert. password_error's message is meant only for a
// window that was not opened from the join page.
QString roomStatusTitleKey(RoomStatusCode code);
std::optional<QString> roomStatusMessageKey(RoomStatusCode code);

// Chat permission of a meeting.
enum class ChatAuthority {
    freedom,
    publicOnly,
    privateToHost,
    forbidden,
};
template <> struct RawValueOf<ChatAuthority> { using type = QString; };
template <> std::optional<ChatAuthority> fromRaw<ChatAuthority>(const QString& raw);
QString rawValue(ChatAuthority value);

// Size class in which a member's video is wanted.
enum class RTCResolutionType {
    Large,
    Middle,
    Small,
    Close,
};
template <> struct RawValueOf<RTCResolutionType> { using type = QString; };
template <> std::optional<RTCResolutionType> fromRaw<RTCResolutionType>(const QString& raw);
QString rawValue(RTCResolutionType value);

// A member's number with the size class wanted for its video.
using RemoteVideoList = std::vector<std::pair<QString, RTCResolutionType>>;

// Meeting commands.
struct RTCRoomCommandTypeCases {
    struct inviteJoin { QStringList numbers; QString idType; };
    struct refuseJoin { QString roomNumber; };
    struct leave {};
    struct close {};
};
struct RTCRoomCommandType
    : RTCRoomCommandTypeCases,
      std::variant<RTCRoomCommandTypeCases::inviteJoin, RTCRoomCommandTypeCases::refuseJoin,
                   RTCRoomCommandTypeCases::leave, RTCRoomCommandTypeCases::close> {
    using variant::variant;
};

// Room controls of the host and co-hosts.
struct RTCRoomControlCommandTypeCases {
    struct micForAll { bool mute = false; };
    struct joinLock { bool lock = false; };
    struct mic { bool mute = false; QString number; };
    struct video { bool mute = false; QString number; };
    struct presenter { bool curIsPresenter = false; QString number; };
    struct cohost { bool curIsCohost = false; QString number; };
    struct kickout { QString number; };
    struct chatPermission { ChatAuthority permission = ChatAuthority::freedom; };
    struct startRecord { QString winMode; RemoteVideoList remoteVideo; };
    struct updateRecord { QString winMode; RemoteVideoList remoteVideo; };
    struct suspend {};
    struct recovery {};
    struct stop {};
};
struct RTCRoomControlCommandType
    : RTCRoomControlCommandTypeCases,
      std::variant<RTCRoomControlCommandTypeCases::micForAll, RTCRoomControlCommandTypeCases::joinLock,
                   RTCRoomControlCommandTypeCases::mic, RTCRoomControlCommandTypeCases::video,
                   RTCRoomControlCommandTypeCases::presenter, RTCRoomControlCommandTypeCases::cohost,
                   RTCRoomControlCommandTypeCases::kickout, RTCRoomControlCommandTypeCases::chatPermission,
                   RTCRoomControlCommandTypeCases::startRecord, RTCRoomControlCommandTypeCases::updateRecord,
                   RTCRoomControlCommandTypeCases::suspend, RTCRoomControlCommandTypeCases::recovery,
                   RTCRoomControlCommandTypeCases::stop> {
    using variant::variant;
};

// A meeting stream that failed.
struct RTCMediaStreamFailureCases {
    struct audioPull { QString nickName; };
    struct videoPull { QString nickName; };
    struct pushStream {};
};
struct RTCMediaStreamFailure
    : RTCMediaStreamFailureCases,
      std::variant<RTCMediaStreamFailureCases::audioPull, RTCMediaStreamFailureCases::videoPull,
                   RTCMediaStreamFailureCases::pushStream> {
    using variant::variant;
};

// Message of the meeting controller for a failed stream; none for pushStream.
std::optional<QString> mediaStreamFailureMessageKey(const RTCMediaStreamFailure& failure);

// Kind of a meeting peer connection.
enum class RTCConnectionType {
    audio,
    video,
    upPC,
    sharePC,
    retry,
    none,
};
template <> struct RawValueOf<RTCConnectionType> { using type = QString; };
template <> std::optional<RTCConnectionType> fromRaw<RTCConnectionType>(const QString& raw);
QString rawValue(RTCConnectionType value);

// Why a share into a meeting was ended.
enum class KickoutType {
    present,
    host,
};

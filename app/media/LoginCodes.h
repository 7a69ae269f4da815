#pragma once

// Login and account vocabulary shared by the real-time layer and the screens.

#include "media/RawValue.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <variant>

// Kind of client given to the login.
enum class RTCResourceType {
    iOS,
    macOS,
};
template <> struct RawValueOf<RTCResourceType> { using type = QString; };
template <> std::optional<RTCResourceType> fromRaw<RTCResourceType>(const QString& raw);
QString rawValue(RTCResourceType value);

// State of the signalling session.
enum class RTCLoginStatus : std::int32_t {
    none = 0,
    start = 1,
    opening = 2,
    open = 3,
    closed = 4,
};
template <> struct RawValueOf<RTCLoginStatus> { using type = std::int32_t; };
template <> std::optional<RTCLoginStatus> fromRaw<RTCLoginStatus>(const std::int32_t& raw);
inline std::int32_t rawValue(RTCLoginStatus value) { return std::int32_t(value); }

// Why a session failed or closed.
enum class RTCLoginFailure : std::int32_t {
    none = 0,
    xml = 1,
    stream = 2,
    version = 3,
    unauthorized = 4,
    tls = 5,
    auth = 6,
    bind = 7,
    connectionClosed = 8,
    documentClosed = 9,
    socket = 10,
    networkTimeout = 11,
    missingUsername = 12,
    streamConflict = 13,
    xmppThreadNewFailure = 14,
    pingTimeout = 15,
};
template <> struct RawValueOf<RTCLoginFailure> { using type = std::int32_t; };
template <> std::optional<RTCLoginFailure> fromRaw<RTCLoginFailure>(const std::int32_t& raw);
inline std::int32_t rawValue(RTCLoginFailure value) { return std::int32_t(value); }

// The state and failure carried by a login report. A value outside the
// enumeration counts as none.
struct LoginReport {
    RTCLoginStatus status = RTCLoginStatus::none;
    RTCLoginFailure failure = RTCLoginFailure::none;

    static LoginReport fromValues(std::int32_t loginState, std::int32_t loginError);
    // Reads "loginState" and "loginError" of the report's extra table; no
    // value when either is missing or not a 32-bit integer.
    static std::optional<LoginReport> fromExtra(const nlohmann::json& extra);

    bool operator==(const LoginReport&) const = default;
};

// Own presence.
enum class RTCPresenceStatus : std::int64_t {
    online = 0,
    call = 1,
    upgrade = 2,
};
template <> struct RawValueOf<RTCPresenceStatus> { using type = std::int64_t; };
template <> std::optional<RTCPresenceStatus> fromRaw<RTCPresenceStatus>(const std::int64_t& raw);
inline std::int64_t rawValue(RTCPresenceStatus value) { return std::int64_t(value); }

// What changed in the own account.
struct RTCUserChangeTypeCases {
    struct joinPassword { QString password; };
    struct nickName { QString nickName; };
    struct avatarID { QString avatar; };
    struct exitCompany {};
    struct password {};
};
struct RTCUserChangeType
    : RTCUserChangeTypeCases,
      std::variant<RTCUserChangeTypeCases::joinPassword, RTCUserChangeTypeCases::nickName,
                   RTCUserChangeTypeCases::avatarID, RTCUserChangeTypeCases::exitCompany,
                   RTCUserChangeTypeCases::password> {
    using variant::variant;
};

// Contact commands.
struct RTCContactCommandTypeCases {
    struct add { QString name; QString number; };
    struct delete_ { QString number; }; // "delete" is a C++ keyword
    struct modify { QString name; QString number; QString lastNumber; };
    struct query { QString version; };
};
struct RTCContactCommandType
    : RTCContactCommandTypeCases,
      std::variant<RTCContactCommandTypeCases::add, RTCContactCommandTypeCases::delete_,
                   RTCContactCommandTypeCases::modify, RTCContactCommandTypeCases::query> {
    using variant::variant;
};

#pragma once

// Direct-call vocabulary shared by the real-time layer and the screens.

#include "media/RawValue.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class CaptureDevice; // a camera, described by the capture layer

// Kind of the current call.
enum class RTCCallType {
    p2p,
    room,
    none,
};
template <> struct RawValueOf<RTCCallType> { using type = QString; };
template <> std::optional<RTCCallType> fromRaw<RTCCallType>(const QString& raw);
QString rawValue(RTCCallType value);

// Media of a direct call as carried in "mediaType".
enum class CallMediaType {
    stream,
    audio,
    video,
    sharescreen,
};
template <> struct RawValueOf<CallMediaType> { using type = QString; };
template <> std::optional<CallMediaType> fromRaw<CallMediaType>(const QString& raw);
QString rawValue(CallMediaType value);

// Media mode of a call or meeting.
enum class CallMediaMode : std::int64_t {
    av = 0,
    audio = 1,
    nopublish = 2,
    av_mute_mic = 3,
};
template <> struct RawValueOf<CallMediaMode> { using type = std::int64_t; };
template <> std::optional<CallMediaMode> fromRaw<CallMediaMode>(const std::int64_t& raw);
inline std::int64_t rawValue(CallMediaMode value) { return std::int64_t(value); }

// Result of a dial. Note the gap: other is 100.
enum class CallStatusCode : std::int64_t {
    success = 0,
    inRoom = 1,
    calling = 2,
    offline = 3,
    upgrade = 4,
    notExist = 5,
    forbidden = 6,
    logout = 7,
    flow = 8,
    param = 9,
    verConflictH = 10,
    verConflictL = 11,
    busy = 12,
    other = 100,
};
template <> struct RawValueOf<CallStatusCode> { using type = std::int64_t; };
template <> std::optional<CallStatusCode> fromRaw<CallStatusCode>(const std::int64_t& raw);
inline std::int64_t rawValue(CallStatusCode value) { return std::int64_t(value); }

// Alert title of a failed dial, and the message key of each code (none for success).
inline constexpr const char* kCallFailedTitleKey = "call_failed";
std::optional<QString> callStatusMessageKey(CallStatusCode code);

// Completion of an accepted call: the result and, on success, "remote" and "sid".
using CallResultHandler = std::function<void(CallStatusCode, std::optional<QVariantMap>)>;

// Direct-call commands.
struct RTCP2PDialCommandTypeCases {
    struct call { QString number; };
    struct accept { CallResultHandler complete; }; // may be empty
    struct refuseCall {};
    struct hangup {};
};
struct RTCP2PDialCommandType
    : RTCP2PDialCommandTypeCases,
      std::variant<RTCP2PDialCommandTypeCases::call, RTCP2PDialCommandTypeCases::accept,
                   RTCP2PDialCommandTypeCases::refuseCall, RTCP2PDialCommandTypeCases::hangup> {
    using variant::variant;
};

// State of the direct call's peer connection.
enum class RTCConnectionStatus {
    connected,
    disconnected,
};

// ICE outcome reported by a peer connection client.
enum class RtcConnectionStateCode : std::int64_t {
    connected = 0,
    failed = 1,
};
template <> struct RawValueOf<RtcConnectionStateCode> { using type = std::int64_t; };
template <> std::optional<RtcConnectionStateCode> fromRaw<RtcConnectionStateCode>(const std::int64_t& raw);
inline std::int64_t rawValue(RtcConnectionStateCode value) { return std::int64_t(value); }

// Device switches of the current call.
struct RTCDeviceCommandTypeCases {
    struct speaker { bool mute = false; };
    struct mic { bool mute = false; };
    struct video { bool mute = false; };
    struct speakerSwitch { std::uint32_t deviceId = 0; };
    struct micSwitch { std::uint32_t deviceId = 0; };
    struct videoSwitch { std::shared_ptr<CaptureDevice> device; };
    struct receiveAudio { bool isStop = false; };
};
struct RTCDeviceCommandType
    : RTCDeviceCommandTypeCases,
      std::variant<RTCDeviceCommandTypeCases::speaker, RTCDeviceCommandTypeCases::mic,
                   RTCDeviceCommandTypeCases::video, RTCDeviceCommandTypeCases::speakerSwitch,
                   RTCDeviceCommandTypeCases::micSwitch, RTCDeviceCommandTypeCases::videoSwitch,
                   RTCDeviceCommandTypeCases::receiveAudio> {
    using variant::variant;
};

// Device and screen actions announced to the peer of a direct call.
enum class DeviceStatus : std::uint64_t {
    openVideo = 0,
    openMic = 1,
    openSpeaker = 2,
    closeVideo = 3,
    closeMic = 4,
    closeSpeaker = 5,
    screenStart = 6,
    screenStop = 7,
    screenPause = 8,
    screenContinue = 9,
};
template <> struct RawValueOf<DeviceStatus> { using type = std::uint64_t; };
template <> std::optional<DeviceStatus> fromRaw<DeviceStatus>(const std::uint64_t& raw);
inline std::uint64_t rawValue(DeviceStatus value) { return std::uint64_t(value); }

// Action text of each status ("open-video" ... "screen_continue"), and back.
QString deviceStatusAction(DeviceStatus status);
std::optional<DeviceStatus> deviceStatusFromAction(const QString& action);

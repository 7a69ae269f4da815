#pragma once

// Sharing vocabulary shared by the real-time layer and the screens.

#include "media/RawValue.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

class SampleBuffer; // one captured media sample, described by the capture layer

// Share operations.
struct ScreenShareOperateTypeCases {
    struct startShare {
        std::int64_t desktopId = 0;
        std::int64_t processId = 0;
        bool isScreen = false;
        bool isFluency = false;
    };
    struct switchShare {
        std::int64_t desktopId = 0;
        std::int64_t processId = 0;
        bool isScreen = false;
        bool isFluency = false;
        bool shouldResume = false;
    };
    struct fluency { bool isFluency = false; };
    struct puase {};
    struct resume {};
    struct terminal {};
};
struct ScreenShareOperateType
    : ScreenShareOperateTypeCases,
      std::variant<ScreenShareOperateTypeCases::startShare, ScreenShareOperateTypeCases::switchShare,
                   ScreenShareOperateTypeCases::fluency, ScreenShareOperateTypeCases::puase,
                   ScreenShareOperateTypeCases::resume, ScreenShareOperateTypeCases::terminal> {
    using variant::variant;
};

// Phone share operations (vocabulary only; nothing takes them).
struct PhoneShareOperateTypeCases {
    struct startShare { bool isWireless = false; };
    struct send { std::shared_ptr<SampleBuffer> sampleBuffer; };
    struct terminal {};
};
struct PhoneShareOperateType
    : PhoneShareOperateTypeCases,
      std::variant<PhoneShareOperateTypeCases::startShare, PhoneShareOperateTypeCases::send,
                   PhoneShareOperateTypeCases::terminal> {
    using variant::variant;
};

// Result of a share.
enum class ScreenShareCode : std::int64_t {
    connectSuccess = 0,
    captureSuccess = 1,
    connectError = -1,
    captureError = -2,
    notAllowPS = -3,
    other = -100,
};
template <> struct RawValueOf<ScreenShareCode> { using type = std::int64_t; };
template <> std::optional<ScreenShareCode> fromRaw<ScreenShareCode>(const std::int64_t& raw);
inline std::int64_t rawValue(ScreenShareCode value) { return std::int64_t(value); }

// Outcome of sharing the screen to a number or share code.
struct WirelessShareCodeCases {
    struct connectSuccess { QString roomId; QString roomName; };
    struct random {
        QString oriNumber;
        QString number;
        bool isCloseMic = false;
        bool isCloseVideo = false;
        bool isRecvAudio = false;
    };
    struct room {
        QString oriNumber;
        QString number;
        bool isCloseMic = false;
        bool isCloseVideo = false;
        bool isRecvAudio = false;
    };
    struct p2p {
        QString oriNumber;
        QString number;
        bool isCloseMic = false;
        bool isCloseVideo = false;
        bool isRecvAudio = false;
    };
    struct shareOnlyJoin { QString oriNumber; QString number; bool inviteMain = false; };
    struct captureSuccess {};
    struct captureError {};
    struct wrong {};
    struct block {};
    struct logout {};
    struct offline {};
    struct call {};
    struct upgrade {};
    struct noExist {};
    struct limit {};
    struct lock {};
    struct other {};
};
struct WirelessShareCode
    : WirelessShareCodeCases,
      std::variant<WirelessShareCodeCases::connectSuccess, WirelessShareCodeCases::random,
                   WirelessShareCodeCases::room, WirelessShareCodeCases::p2p,
                   WirelessShareCodeCases::shareOnlyJoin, WirelessShareCodeCases::captureSuccess,
                   WirelessShareCodeCases::captureError, WirelessShareCodeCases::wrong,
                   WirelessShareCodeCases::block, WirelessShareCodeCases::logout,
                   WirelessShareCodeCases::offline, WirelessShareCodeCases::call,
                   WirelessShareCodeCases::upgrade, WirelessShareCodeCases::noExist,
                   WirelessShareCodeCases::limit, WirelessShareCodeCases::lock,
                   WirelessShareCodeCases::other> {
    using variant::variant;
};

// Message shown for a wireless-share outcome by the share page and by the
// home page; none where that page shows nothing.
std::optional<QString> wirelessShareSharePageMessageKey(const WirelessShareCode& code);
std::optional<QString> wirelessShareHomePageMessageKey(const WirelessShareCode& code);
// The failure toast of a share to a contact started from the contacts page.
QString wirelessShareContactsPageFailureKey(const WirelessShareCode& code);

// What a share-to-number join on the home page targets.
enum class ShareJoinType {
    forP2P,
    forRoom,
};

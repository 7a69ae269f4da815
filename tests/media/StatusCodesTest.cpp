#include "media/CallCodes.h"
#include "media/LoginCodes.h"
#include "media/RoomCodes.h"
#include "media/ShareCodes.h"
#include "support/QStringPrinter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <vector>

using nlohmann::json;

namespace {

template <class E>
using Raw = typename RawValueOf<E>::type;

// Every case converts to its raw value and back; every miss gives nothing.
template <class E>
void expectRawValues(const char* name, const std::vector<std::pair<E, Raw<E>>>& cases,
                     const std::vector<Raw<E>>& misses)
{
    SCOPED_TRACE(name);
    for (const auto& [value, raw] : cases) {
        EXPECT_EQ(rawValue(value), raw);
        EXPECT_EQ(fromRaw<E>(raw), value);
    }
    for (const auto& raw : misses)
        EXPECT_FALSE(fromRaw<E>(raw).has_value()) << ::testing::PrintToString(raw);
}

} // namespace

TEST(StatusCodes, RawValuesRoundTripAndMatchExactly)
{
    expectRawValues<RTCResourceType>("RTCResourceType",
                                     {{RTCResourceType::iOS, "iOS"}, {RTCResourceType::macOS, "MAC"}},
                                     {"mac", "Mac", "MAC ", "ios", "macOS", ""});
    expectRawValues<RTCLoginStatus>("RTCLoginStatus",
                                    {{RTCLoginStatus::none, 0},
                                     {RTCLoginStatus::start, 1},
                                     {RTCLoginStatus::opening, 2},
                                     {RTCLoginStatus::open, 3},
                                     {RTCLoginStatus::closed, 4}},
                                    {5, 7, -1});
    expectRawValues<RTCLoginFailure>("RTCLoginFailure",
                                     {{RTCLoginFailure::none, 0},
                                      {RTCLoginFailure::xml, 1},
                                      {RTCLoginFailure::stream, 2},
                                      {RTCLoginFailure::version, 3},
                                      {RTCLoginFailure::unauthorized, 4},
                                      {RTCLoginFailure::tls, 5},
                                      {RTCLoginFailure::auth, 6},
                                      {RTCLoginFailure::bind, 7},
                                      {RTCLoginFailure::connectionClosed, 8},
                                      {RTCLoginFailure::documentClosed, 9},
                                      {RTCLoginFailure::socket, 10},
                                      {RTCLoginFailure::networkTimeout, 11},
                                      {RTCLoginFailure::missingUsername, 12},
                                      {RTCLoginFailure::streamConflict, 13},
                                      {RTCLoginFailure::xmppThreadNewFailure, 14},
                                      {RTCLoginFailure::pingTimeout, 15}},
                                     {16, -1});
    expectRawValues<RTCPresenceStatus>("RTCPresenceStatus",
                                       {{RTCPresenceStatus::online, 0},
                                        {RTCPresenceStatus::call, 1},
                                        {RTCPresenceStatus::upgrade, 2}},
                                       {3, -1});
    expectRawValues<RTCCallType>("RTCCallType",
                                 {{RTCCallType::p2p, "p2p"}, {RTCCallType::room, "room"}, {RTCCallType::none, "none"}},
                                 {"P2P", "Room", ""});
    expectRawValues<CallMediaType>("CallMediaType",
                                   {{CallMediaType::stream, "stream"},
                                    {CallMediaType::audio, "audio"},
                                    {CallMediaType::video, "video"},
                                    {CallMediaType::sharescreen, "sharescreen"}},
                                   {"Audio", "shareScreen", ""});
    expectRawValues<CallMediaMode>("CallMediaMode",
                                   {{CallMediaMode::av, 0},
                                    {CallMediaMode::audio, 1},
                                    {CallMediaMode::nopublish, 2},
                                    {CallMediaMode::av_mute_mic, 3}},
                                   {4, -1});
    expectRawValues<CallStatusCode>("CallStatusCode",
                                    {{CallStatusCode::success, 0},
                                     {CallStatusCode::inRoom, 1},
                                     {CallStatusCode::calling, 2},
                                     {CallStatusCode::offline, 3},
                                     {CallStatusCode::upgrade, 4},
                                     {CallStatusCode::notExist, 5},
                                     {CallStatusCode::forbidden, 6},
                                     {CallStatusCode::logout, 7},
                                     {CallStatusCode::flow, 8},
                                     {CallStatusCode::param, 9},
                                     {CallStatusCode::verConflictH, 10},
                                     {CallStatusCode::verConflictL, 11},
                                     {CallStatusCode::busy, 12},
                                     {CallStatusCode::other, 100}},
                                    {13, 99, 101, -1});
    expectRawValues<RtcConnectionStateCode>("RtcConnectionStateCode",
                                            {{RtcConnectionStateCode::connected, 0},
                                             {RtcConnectionStateCode::failed, 1}},
                                            {2, -1});
    expectRawValues<DeviceStatus>("DeviceStatus",
                                  {{DeviceStatus::openVideo, 0},
                                   {DeviceStatus::openMic, 1},
                                   {DeviceStatus::openSpeaker, 2},
                                   {DeviceStatus::closeVideo, 3},
                                   {DeviceStatus::closeMic, 4},
                                   {DeviceStatus::closeSpeaker, 5},
                                   {DeviceStatus::screenStart, 6},
                                   {DeviceStatus::screenStop, 7},
                                   {DeviceStatus::screenPause, 8},
                                   {DeviceStatus::screenContinue, 9}},
                                  {10, ~std::uint64_t(0)});
    expectRawValues<RoomStatusCode>("RoomStatusCode",
                                    {{RoomStatusCode::success, 0},
                                     {RoomStatusCode::create_error, 1},
                                     {RoomStatusCode::exist_already, 2},
                                     {RoomStatusCode::no_permission, 3},
                                     {RoomStatusCode::accept_byother, 4},
                                     {RoomStatusCode::join_lock, 5},
                                     {RoomStatusCode::join_error, 50},
                                     {RoomStatusCode::not_exist, 51},
                                     {RoomStatusCode::password_error, 52},
                                     {RoomStatusCode::isfull, 53},
                                     {RoomStatusCode::unknow, 54},
                                     {RoomStatusCode::kmsBusy, 55},
                                     {RoomStatusCode::doubleConfere, 56},
                                     {RoomStatusCode::roomExpired, 58},
                                     {RoomStatusCode::kmsConnError, 59},
                                     {RoomStatusCode::roomLock, 60},
                                     {RoomStatusCode::verMismatchH, 61},
                                     {RoomStatusCode::verMismatchL, 62},
                                     {RoomStatusCode::inMultiCast, 63},
                                     {RoomStatusCode::serverError, 400},
                                     {RoomStatusCode::other, 100}},
                                    {57, 6, 49, 64, 401, -1});
    expectRawValues<ChatAuthority>("ChatAuthority",
                                   {{ChatAuthority::freedom, "free"},
                                    {ChatAuthority::publicOnly, "public_only"},
                                    {ChatAuthority::privateToHost, "private_host_only"},
                                    {ChatAuthority::forbidden, "no_chatting"}},
                                   {"Free", "freedom", "FREE", ""});
    expectRawValues<RTCResolutionType>("RTCResolutionType",
                                       {{RTCResolutionType::Large, "Large"},
                                        {RTCResolutionType::Middle, "Middle"},
                                        {RTCResolutionType::Small, "Small"},
                                        {RTCResolutionType::Close, "Close"}},
                                       {"large", "CLOSE", ""});
    expectRawValues<RTCConnectionType>("RTCConnectionType",
                                       {{RTCConnectionType::audio, "audio"},
                                        {RTCConnectionType::video, "video"},
                                        {RTCConnectionType::upPC, "upPC"},
                                        {RTCConnectionType::sharePC, "sharePC"},
                                        {RTCConnectionType::retry, "retry"},
                                        {RTCConnectionType::none, "none"}},
                                       {"uppc", "SharePC", ""});
    expectRawValues<ScreenShareCode>("ScreenShareCode",
                                     {{ScreenShareCode::connectSuccess, 0},
                                      {ScreenShareCode::captureSuccess, 1},
                                      {ScreenShareCode::connectError, -1},
                                      {ScreenShareCode::captureError, -2},
                                      {ScreenShareCode::notAllowPS, -3},
                                      {ScreenShareCode::other, -100}},
                                     {-4, 2, 100});
}

TEST(StatusCodes, DeviceStatusActionTexts)
{
    const std::vector<std::pair<DeviceStatus, QString>> actions = {
        {DeviceStatus::openVideo, "open-video"},       {DeviceStatus::openMic, "open-mic"},
        {DeviceStatus::openSpeaker, "open-speaker"},   {DeviceStatus::closeVideo, "close-video"},
        {DeviceStatus::closeMic, "close-mic"},         {DeviceStatus::closeSpeaker, "close-speaker"},
        {DeviceStatus::screenStart, "screen_start"},   {DeviceStatus::screenStop, "screen_stop"},
        {DeviceStatus::screenPause, "screen_pause"},   {DeviceStatus::screenContinue, "screen_continue"},
    };
    for (const auto& [status, action] : actions) {
        EXPECT_EQ(deviceStatusAction(status), action);
        EXPECT_EQ(deviceStatusFromAction(action), status);
    }
    EXPECT_FALSE(deviceStatusFromAction("screen-pause").has_value());
    EXPECT_FALSE(deviceStatusFromAction("Open-video").has_value());
}

TEST(StatusCodes, LoginReportOutsideTheRangeCountsAsNone)
{
    struct Case {
        const char* extra;
        std::optional<LoginReport> expected;
    };
    const Case cases[] = {
        {R"({"loginState":3,"loginError":0})", LoginReport{RTCLoginStatus::open, RTCLoginFailure::none}},
        {R"({"loginState":4,"loginError":13,"loginReason":"x"})",
         LoginReport{RTCLoginStatus::closed, RTCLoginFailure::streamConflict}},
        {R"({"loginState":7,"loginError":16})", LoginReport{RTCLoginStatus::none, RTCLoginFailure::none}},
        {R"({"loginState":-1,"loginError":15})", LoginReport{RTCLoginStatus::none, RTCLoginFailure::pingTimeout}},
        {R"({"loginState":4})", std::nullopt},
        {R"({"loginState":"4","loginError":0})", std::nullopt},
        {R"({"loginState":4.5,"loginError":0})", std::nullopt},
        {R"({"loginState":4294967299,"loginError":0})", std::nullopt},
        {R"([4,0])", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginReport::fromExtra(json::parse(c.extra)), c.expected) << c.extra;
}

TEST(StatusCodes, AlertKeysOfCallAndJoinResults)
{
    EXPECT_EQ(QString::fromLatin1(kCallFailedTitleKey), "call_failed");
    const std::vector<std::pair<CallStatusCode, std::optional<QString>>> call = {
        {CallStatusCode::success, std::nullopt},
        {CallStatusCode::inRoom, "call_fail_defaut"},
        {CallStatusCode::calling, "call_fail_error01"},
        {CallStatusCode::logout, "call_fail_error06"},
        {CallStatusCode::param, "call_fail_defaut"},
        {CallStatusCode::verConflictH, "xmpp_ver_p2p_H"},
        {CallStatusCode::verConflictL, "xmpp_ver_p2p_L"},
        {CallStatusCode::busy, "call_fail_defaut"},
        {CallStatusCode::other, "call_fail_error07"},
    };
    for (const auto& [code, key] : call)
        EXPECT_EQ(callStatusMessageKey(code), key) << rawValue(code);

    const std::vector<std::pair<RoomStatusCode, std::optional<QString>>> room = {
        {RoomStatusCode::success, std::nullopt},
        {RoomStatusCode::create_error, "create_meeting_error01"},
        {RoomStatusCode::accept_byother, "other_device_join"},
        {RoomStatusCode::join_error, "join_meeting_error01"},
        {RoomStatusCode::password_error, "book_meeting_error02"},
        {RoomStatusCode::unknow, std::nullopt},
        {RoomStatusCode::roomLock, std::nullopt},
        {RoomStatusCode::verMismatchH, "xmpp_ver_room_H"},
        {RoomStatusCode::inMultiCast, "join_meeting_error01"},
        {RoomStatusCode::serverError, "server_error"},
        {RoomStatusCode::other, "call_fail_defaut"},
    };
    for (const auto& [code, key] : room)
        EXPECT_EQ(roomStatusMessageKey(code), key) << rawValue(code);
    EXPECT_EQ(roomStatusTitleKey(RoomStatusCode::create_error), "create_meeting_fail");
    EXPECT_EQ(roomStatusTitleKey(RoomStatusCode::isfull), "join_meeting_fail");

    EXPECT_EQ(mediaStreamFailureMessageKey(RTCMediaStreamFailure::audioPull{"Ann"}), "play_audio_error");
    EXPECT_EQ(mediaStreamFailureMessageKey(RTCMediaStreamFailure::videoPull{"Ann"}), "play_video_error");
    EXPECT_FALSE(mediaStreamFailureMessageKey(RTCMediaStreamFailure::pushStream{}).has_value());
}

TEST(StatusCodes, WirelessShareMessagesPerPage)
{
    struct Case {
        WirelessShareCode code;
        std::optional<QString> sharePage;
        std::optional<QString> homePage;
    };
    const Case cases[] = {
        {WirelessShareCode::connectSuccess{"r1", "Room"}, std::nullopt, std::nullopt},
        {WirelessShareCode::captureError{}, std::nullopt, std::nullopt},
        {WirelessShareCode::wrong{}, "share_number_error", std::nullopt},
        {WirelessShareCode::block{}, "call_fail_error05", std::nullopt},
        {WirelessShareCode::offline{}, "share_offline_error", std::nullopt},
        {WirelessShareCode::call{}, "call_fail_error01", std::nullopt},
        {WirelessShareCode::upgrade{}, "call_fail_error03", std::nullopt},
        {WirelessShareCode::noExist{}, "call_fail_error04", "share_number_error"},
        {WirelessShareCode::limit{}, "share_limit_error", "share_limit_error"},
        {WirelessShareCode::lock{}, std::nullopt, "share_lock_error"},
        {WirelessShareCode::other{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wirelessShareSharePageMessageKey(c.code), c.sharePage) << c.code.index();
        EXPECT_EQ(wirelessShareHomePageMessageKey(c.code), c.homePage) << c.code.index();
    }
}

TEST(StatusCodes, PayloadCasesKeepTheirOrderAndValues)
{
    // Case positions follow the declared order of each enumeration.
    EXPECT_EQ(RTCUserChangeType(RTCUserChangeType::password{}).index(), 4u);
    EXPECT_EQ(RTCContactCommandType(RTCContactCommandType::query{"0"}).index(), 3u);
    EXPECT_EQ(RTCP2PDialCommandType(RTCP2PDialCommandType::hangup{}).index(), 3u);
    EXPECT_EQ(RTCDeviceCommandType(RTCDeviceCommandType::receiveAudio{true}).index(), 6u);
    EXPECT_EQ(RTCRoomCommandType(RTCRoomCommandType::close{}).index(), 3u);
    EXPECT_EQ(RTCRoomControlCommandType(RTCRoomControlCommandType::stop{}).index(), 12u);
    EXPECT_EQ(RTCMediaStreamFailure(RTCMediaStreamFailure::pushStream{}).index(), 2u);
    EXPECT_EQ(ScreenShareOperateType(ScreenShareOperateType::puase{}).index(), 3u);
    EXPECT_EQ(PhoneShareOperateType(PhoneShareOperateType::terminal{}).index(), 2u);
    EXPECT_EQ(WirelessShareCode(WirelessShareCode::other{}).index(), 16u);

    RTCRoomControlCommandType record = RTCRoomControlCommandType::startRecord{
        "gallery", {{"1001", RTCResolutionType::Large}, {"1002", RTCResolutionType::Small}}};
    const auto* start = std::get_if<RTCRoomControlCommandType::startRecord>(&record);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->remoteVideo.at(1).second, RTCResolutionType::Small);

    std::optional<CallStatusCode> answered;
    std::optional<QVariantMap> info;
    RTCP2PDialCommandType accept = RTCP2PDialCommandType::accept{
        [&](CallStatusCode code, std::optional<QVariantMap> details) {
            answered = code;
            info = std::move(details);
        }};
    std::get<RTCP2PDialCommandType::accept>(accept).complete(CallStatusCode::success,
                                                              QVariantMap{{"sid", "s1"}});
    EXPECT_EQ(answered, CallStatusCode::success);
    EXPECT_EQ(info->value("sid").toString(), "s1");

    const ScreenShareOperateType share = ScreenShareOperateType::switchShare{42, 7, false, true, true};
    std::visit(
        [](const auto& op) {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, ScreenShareOperateType::switchShare>) {
                EXPECT_EQ(op.desktopId, 42);
                EXPECT_TRUE(op.shouldResume);
            } else {
                ADD_FAILURE() << "wrong case";
            }
        },
        share);
}

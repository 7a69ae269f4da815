#include "media/ShareCodes.h"

#include "media/RawTable.h"

#include <iterator>

using namespace media_detail;

namespace {

const ScreenShareCode kScreenShareCodes[] = {
    ScreenShareCode::connectSuccess, ScreenShareCode::captureSuccess, ScreenShareCode::connectError,
    ScreenShareCode::captureError,   ScreenShareCode::notAllowPS,     ScreenShareCode::other,
};

struct WirelessMessages {
    const char* sharePage;
    const char* homePage;
    // The contacts page's failure toast; "share_failure" when none is named.
    const char* contactsPage = nullptr;
};

// Indexed by the case's position in WirelessShareCode.
const WirelessMessages kWirelessMessages[] = {
    {nullptr, nullptr},                             // connectSuccess
    {nullptr, nullptr},                             // random
    {nullptr, nullptr},                             // room
    {nullptr, nullptr},                             // p2p
    {nullptr, nullptr},                             // shareOnlyJoin
    {nullptr, nullptr},                             // captureSuccess
    {nullptr, nullptr},                             // captureError
    {"share_number_error", nullptr, "share_number_error"},          // wrong
    {"call_fail_error05", nullptr, "call_fail_error05"},            // block
    {"call_fail_error06", nullptr, "call_fail_error06"},            // logout
    {"share_offline_error", nullptr, "share_offline_error"},        // offline
    {"call_fail_error01", nullptr, "device_busy"},                  // call
    {"call_fail_error03", nullptr, "call_fail_error03"},            // upgrade
    {"call_fail_error04", "share_number_error", "call_fail_error04"}, // noExist
    {"share_limit_error", "share_limit_error", "share_disable_tips"}, // limit
    {nullptr, "share_lock_error"},                  // lock
    {nullptr, nullptr},                             // other
};
static_assert(std::size(kWirelessMessages) == std::variant_size_v<WirelessShareCode::variant>);

std::optional<QString> keyOrNone(const char* key)
{
    if (!key)
        return std::nullopt;
    return QString::fromLatin1(key);
}

} // namespace

template <>
std::optional<ScreenShareCode> fromRaw<ScreenShareCode>(const std::int64_t& raw)
{
    return caseForNumber(kScreenShareCodes, raw);
}

std::optional<QString> wirelessShareSharePageMessageKey(const WirelessShareCode& code)
{
    if (code.valueless_by_exception())
        return std::nullopt;
    return keyOrNone(kWirelessMessages[code.index()].sharePage);
}

std::optional<QString> wirelessShareHomePageMessageKey(const WirelessShareCode& code)
{
    if (code.valueless_by_exception())
        return std::nullopt;
    return keyOrNone(kWirelessMessages[code.index()].homePage);
}

QString wirelessShareContactsPageFailureKey(const WirelessShareCode& code)
{
    const char* key = code.valueless_by_exception() ? nullptr : kWirelessMessages[code.index()].contactsPage;
    return QString::fromLatin1(key ? key : "share_failure");
}

// Records decoded from the service's REST replies: the configuration
// document, the room configuration, bookings, device groups, projection
// devices, meeting history entries and details and contacts, each fed the
// same input (and the input as a reply's "data").
#include "core/YoqConfig.h"
#include "data/BookMeetingItem.h"
#include "data/ContactItem.h"
#include "data/HistoryMeetingDetailItem.h"
#include "data/HistoryMeetingItem.h"
#include "data/RoomConfig.h"
#include "data/RoomDeviceGroups.h"
#include "data/ShareScreenDevice.h"

#include <nlohmann/json.hpp>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded())
        return 0;
    QString error;
    (void)YoqConfig::decode(value, &error);
    (void)YoqConfig::fromConfigReply(value);
    (void)YoqConfig::fromConfigReply(nlohmann::json{{"data", value}});
    (void)RoomConfig::decode(value, &error);
    (void)RoomConfig::fromUserConfigReply(value, &error);
    if (auto booking = BookMeetingItem::decode(value, &error))
        booking->resolveDates();
    (void)RoomDeviceGroups::decode(value, &error);
    (void)ShareScreenDevice::decode(value, &error);
    (void)HistoryMeetingItem::fromJson(value, &error);
    (void)HistoryMeetingDetailItem::fromJson(value, &error);
    (void)ContactItem::fromJson(value, &error);
    if (value.is_string())
        (void)YoqConfig::parsePushSocketAddress(QString::fromStdString(value.get<std::string>()));
    return 0;
}

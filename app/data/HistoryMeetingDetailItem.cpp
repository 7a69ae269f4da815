#include "data/HistoryMeetingDetailItem.h"

#include "data/RecordJson.h"

#include <nlohmann/json.hpp>

using namespace recordjson;

std::optional<HistoryMeetingDetailItem> HistoryMeetingDetailItem::fromJson(const nlohmann::json& value,
                                                                           QString* error)
{
    if (!requireObject(value, "meeting detail", error))
        return std::nullopt;
    HistoryMeetingDetailItem item;
    if (!readOptional(value, "avatar", item.avatar, error) ||
        !readRequired(value, "leaveTime", item.leaveTime, error) ||
        !readRequired(value, "duration", item.duration, error) ||
        !readRequired(value, "hostNickName", item.hostNickName, error) ||
        !readRequired(value, "joinTime", item.joinTime, error) ||
        !readRequired(value, "bookStartTime", item.bookStartTime, error) ||
        !readOptional(value, "participantCount", item.participantCount, error) ||
        !readOptional(value, "cloudRecordCount", item.cloudRecordCount, error) ||
        !readRequired(value, "timeZone", item.timeZone, error) || !readRequired(value, "state", item.state, error))
        return std::nullopt;
    return item;
}

nlohmann::json HistoryMeetingDetailItem::toJson() const
{
    auto j = nlohmann::json::object();
    writeOptional(j, "avatar", avatar);
    write(j, "leaveTime", leaveTime);
    write(j, "duration", duration);
    write(j, "hostNickName", hostNickName);
    write(j, "joinTime", joinTime);
    write(j, "bookStartTime", bookStartTime);
    writeOptional(j, "participantCount", participantCount);
    writeOptional(j, "cloudRecordCount", cloudRecordCount);
    write(j, "timeZone", timeZone);
    write(j, "state", state);
    return j;
}

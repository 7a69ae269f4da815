#include "data/HistoryMeetingItem.h"

#include "data/RecordJson.h"

#include <nlohmann/json.hpp>

using namespace recordjson;

std::optional<HistoryMeetingItem> HistoryMeetingItem::fromJson(const nlohmann::json& value, QString* error)
{
    if (!requireObject(value, "history meeting", error))
        return std::nullopt;
    HistoryMeetingItem item;
    if (!readRequired(value, "sessionId", item.sessionId, error) ||
        !readRequired(value, "roomId", item.roomId, error) || !readRequired(value, "joinTime", item.joinTime, error) ||
        !readRequired(value, "qpNumber", item.qpNumber, error) ||
        !readRequired(value, "subject", item.subject, error) ||
        !readRequired(value, "initiator", item.initiator, error) ||
        !readRequired(value, "service", item.service, error) ||
        !readRequired(value, "isChecked", item.isChecked, error))
        return std::nullopt;
    return item;
}

nlohmann::json HistoryMeetingItem::toJson() const
{
    auto j = nlohmann::json::object();
    write(j, "sessionId", sessionId);
    write(j, "roomId", roomId);
    write(j, "joinTime", joinTime);
    write(j, "qpNumber", qpNumber);
    write(j, "subject", subject);
    write(j, "initiator", initiator);
    write(j, "service", service);
    write(j, "isChecked", isChecked);
    return j;
}

#include "data/TimeZoneSchedule.h"

#include "core/JsonReader.h"
#include "core/QtJson.h"

std::shared_ptr<TimeZoneSchedule> TimeZoneSchedule::decode(const nlohmann::json& value, QString* error,
                                                           const QString& path)
{
    JsonReader reader(value, path);
    auto schedule = std::make_shared<TimeZoneSchedule>();
    reader.required("startTime", schedule->startTime);
    reader.required("endTime", schedule->endTime);
    reader.required("scheduleNumber", schedule->scheduleNumber);
    reader.required("scheduleName", schedule->scheduleName);
    reader.required("timeZone", schedule->timeZone);
    reader.optional("timeZoneId", schedule->timeZoneId);
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return nullptr;
    }
    return schedule;
}

nlohmann::json TimeZoneSchedule::encode() const
{
    auto j = nlohmann::json::object();
    j["startTime"] = startTime;
    j["endTime"] = endTime;
    j["scheduleNumber"] = scheduleNumber;
    j["scheduleName"] = scheduleName;
    j["timeZone"] = timeZone;
    if (timeZoneId)
        j["timeZoneId"] = *timeZoneId;
    return j;
}

#include "data/CallRecord.h"

#include "data/RecordJson.h"

#include <nlohmann/json.hpp>

using namespace recordjson;

std::optional<CallRecord> CallRecord::fromJson(const nlohmann::json& value, QString* error)
{
    if (!requireObject(value, "call record", error))
        return std::nullopt;
    CallRecord r;
    if (!readRequired(value, "name", r.name, error) || !readRequired(value, "number", r.number, error) ||
        !readRequired(value, "date", r.date, error) || !readRequired(value, "qpnum", r.qpnum, error) ||
        !readRequired(value, "service", r.service, error) || !readRequired(value, "ip", r.ip, error) ||
        !readRequired(value, "port", r.port, error) || !readRequired(value, "isShare", r.isShare, error) ||
        !readRequired(value, "shareType", r.shareType, error))
        return std::nullopt;
    return r;
}

nlohmann::json CallRecord::toJson() const
{
    auto j = nlohmann::json::object();
    write(j, "name", name);
    write(j, "number", number);
    write(j, "date", date);
    write(j, "qpnum", qpnum);
    write(j, "service", service);
    write(j, "ip", ip);
    write(j, "port", port);
    write(j, "isShare", isShare);
    write(j, "shareType", shareType);
    return j;
}

#include "data/LoginRecord.h"

#include "data/RecordJson.h"
#include "runtime/Clock.h"

#include <nlohmann/json.hpp>

using namespace recordjson;

LoginRecord::LoginRecord() : date(rt::now()) {}

std::optional<LoginRecord> LoginRecord::fromJson(const nlohmann::json& value, QString* error)
{
    if (!requireObject(value, "login record", error))
        return std::nullopt;
    LoginRecord r;
    if (!readRequired(value, "region", r.region, error) || !readRequired(value, "regionCode", r.regionCode, error) ||
        !readRequired(value, "phone", r.phone, error) || !readRequired(value, "email", r.email, error) ||
        !readRequired(value, "password", r.password, error) || !readRequired(value, "savePwd", r.savePwd, error) ||
        !readRequired(value, "date", r.date, error) || !readRequired(value, "service", r.service, error))
        return std::nullopt;
    return r;
}

nlohmann::json LoginRecord::toJson() const
{
    auto j = nlohmann::json::object();
    write(j, "region", region);
    write(j, "regionCode", regionCode);
    write(j, "phone", phone);
    write(j, "email", email);
    write(j, "password", password);
    write(j, "savePwd", savePwd);
    write(j, "date", date);
    write(j, "service", service);
    return j;
}

#include "core/SharedEnums.h"

std::optional<CallType> callTypeFromRaw(int raw)
{
    if (raw < int(CallType::call) || raw > int(CallType::quick_meeting))
        return std::nullopt;
    return CallType(raw);
}

ReqStatus ReqStatus::success(std::optional<QString> type)
{
    return ReqStatus{Kind::success, std::nullopt, std::move(type)};
}

ReqStatus ReqStatus::failure(std::optional<QString> info, std::optional<QString> type)
{
    return ReqStatus{Kind::failure, std::move(info), std::move(type)};
}

ReqStatus ReqStatus::requesting() { return ReqStatus{Kind::requesting, std::nullopt, std::nullopt}; }

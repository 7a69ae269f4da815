#include "signalling/SignalError.h"

QString SignalError::generalDomain() { return QStringLiteral("NSCocoaErrorDomain"); }

SignalError SignalError::withInfo(std::int64_t code, nlohmann::json errorInfo)
{
    SignalError error = withoutInfo(code);
    error.userInfo["errorInfo"] = std::move(errorInfo);
    return error;
}

SignalError SignalError::withoutInfo(std::int64_t code)
{
    SignalError error;
    error.domain = generalDomain();
    error.code = code;
    return error;
}

QString SignalError::errorInfo() const
{
    const auto it = userInfo.find("errorInfo");
    if (it == userInfo.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
